// The adapter's error codes with a description and a fix hint, in English
// and in Japanese (UTF-8), published by queryErrorDefinitions and queryStrings.
#include "frame/SRA.h"

namespace {

// English rows, published by queryErrorDefinitionsMain in this order. Codes from 1000 to 1999 go
// out as warnings and all others as errors, so 1001 is the only warning here.
// queryErrorDefinitionsMain builds each stringId from the code, as "Description" or "FixHint"
// followed by the code. queryStringsMain builds its ids the same way from whichever table the
// locale selects. A code that is in only one table therefore leaves a stringId with no text in the
// other locale.
const std::vector<ErrorDefinition> ENGLISH_ERRORS = {
    {1001, "No accessible disk array exists in the current site.",
     "Check the diskarray status that are being managed."},
    {2000, "Internal error has occurred.", "Gather the logs and contact the administrator."},
    {2001, "The oem.xml file is not correct.",
     "Check the content of the oem.xml file which is located in the installation folder."},
    {2002, "Only users in administrators group can execute.",
     "The account must have administrator privilege."},
    {2003, "This Vek Server version does not support required function.",
     "The Vek Server version must be 9.3 or later."},
    {2004, "This Pairkit version does not support required function.",
     "The version of the Pairkit must upper than v9.3."},
    {2005, "The input xml file is not correct.", "Gather the logs and contact the administrator."},
    {2006, "No available logical disk exists in the current site.",
     "Check the state of the logical disk in the current site."},
    {2007, "System call error has occurred.", "Gather the logs and contact the administrator."},
    {2008, "Vekview command error has occurred.",
     "Check the logs of the Vek Server and operate by referring the 'Message Guide' manual ."},
    {2009, "Vekrc command error has occurred.",
     "Check the logs of the Pairkit and operate by referring the 'Message Guide' manual ."},
    {2010, "Vekpairinfo command error has occurred.",
     "Check the logs of the Pairkit and operate by referring the 'Message Guide' manual ."},
    {2011, "WCX/CX reverse error has occurred.",
     "Recover the pair and AT group configurations back to the Before Failover status manually by "
     "following the manuals.After that, re-execute the protection operation again."},
    {2012,
     "The protect group is not congirured by all the logical disks that belong to the AT group.",
     "Check the related AT group and protect group."},
    {2013, "No test operation before performing failover.",
     "Need to perform test operations first."},
    {2014, "Swap operation failed.", "Close swap switch before trial."},
    {2015, "The Storage configuration is not supported.",
     "Please change the storage configuration."},
    {101, "Locale [\"Locale\"] not supported.", "Please contact the maintainer."},
};

// Japanese rows for the same codes as the English table. queryStringsMain reads this table instead
// of the English one for the locale "ja".
const std::vector<ErrorDefinition> JAPANESE_ERRORS = {
    {1001, "当該サイトからアクセス可能なディスクアレイが存在しません。",
     "ディスクアレイの状態を確認してください。"},
    {2000, "内部エラーが発生しました。", "ログを採取して、管理員に連絡してください。"},
    {2001, "oem.xmlファイルが不正です。",
     "インストールフォルダ下のoem.xmlファイルの内容を確認してください。"},
    {2002, "ユーザ権限が不足です。", "管理者権限のユーザで利用してください。"},
    {2003, "Vekサーバのバージョンが不正です。", "V9.3以上のVekサーバを利用してください。"},
    {2004, "Pairkitのバージョンが不正です。", "V9.3以上のPairkitを利用してください。"},
    {2005, "入力XMLファイルは不正です。", "ログを採取して、管理員に連絡してください。"},
    {2006, "当該サイトで利用可能な論理ディスクは存在しません。",
     "論理ディスクの状態を確認してください。"},
    {2007, "システム関数の呼び出し時に失敗しました。",
     "ログを採取して、管理員に連絡してください。"},
    {2008, "Vekviewコマンドが失敗しました。",
     "Vek運用ログにエラーが報告されていないか確認し、メッセージガイドに従い対処してください。"},
    {2009, "Vekrcコマンドが失敗しました。",
     "レプリケーションの運用ログにエラーが報告されていないか確認し、メッセージガイドに従い対処して"
     "ください。"},
    {2010, "Vekpairinfoコマンドが失敗しました。",
     "レプリケーションの運用ログにエラーが報告されていないか確認し、メッセージガイドに従い対処して"
     "ください。"},
    {2011, "WCX/CXがリバース時、エラーを発生しました。",
     "マニュアル(QM101,QM106,QM118)"
     "に従い手動でペア、ATグループ構成をフェイルオーバ前の状態へ回復してください。その後で再保護操"
     "作を再実施してください。"},
    {2012, "保護グループがATグループに属するすべての論理ディスクで構成されていません。",
     "関連ATGと保護グループの情報を確認してください。"},
    {2013, "testFailoverの動作は行われません。", "testFailover操作を実行する。"},
    {2014, "スワップ操作は失敗します。", "回復するために、スワップスイッチをオフにしてください。"},
    {2015, "サポートされていない構成です。", "構成を変更してください。"},
    {101, "101エラーを発見しました", "手動で最初の状態へ回復してください"},
};

}  // namespace

// Returns a reference to a table with static storage duration, so the reference stays valid for
// the whole run.
const std::vector<ErrorDefinition>& englishErrorTable() { return ENGLISH_ERRORS; }

const std::vector<ErrorDefinition>& japaneseErrorTable() { return JAPANESE_ERRORS; }

// The range is inclusive at both ends: 1000 and 1999 are warnings, while 2000 and 101 are not.
bool isWarningCode(int code) { return code >= 1000 && code <= 1999; }

// isPublished in SRA_info.cpp drops these two rows from both published responses unless
// isDpsSwitchOn() is true.
bool isSwapOnlyCode(int code) { return code == 2013 || code == 2014; }
