// XML access: the path writer and readers over the three documents, the
// wrappers, the same-named-children index, entity safety and getXMLPath.
#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <fstream>
#include <string>
#include <vector>

#include "frame/log.h"
#include "frame/stdafx.h"
#include "frame/utils.h"
#include "frame/xmlparser.h"
#include "platform/fs.h"
#include "run_documents.h"
#include "test_files.h"

namespace {

using testsupport::readText;
using testsupport::TempDir;

const std::string NS = SRA_RESPONSE_NAMESPACE;

// The root element without indentation: the shape of the tree at a glance.
std::string compact(const CXmlDocumentWrapper& doc) {
    xmlNode* root = doc.GetDocumentElement().raw();
    // An empty document, such as one left after a refused load, compares as an empty string
    // instead of being dumped through a null root.
    if (root == nullptr) return "";
    // Dumping the root node rather than the document leaves out the XML declaration, and level 0
    // with format 0 asks libxml2 for no indentation or newlines, so the expected trees below can
    // be written on one line.
    xmlBufferPtr buf = xmlBufferCreate();
    xmlNodeDump(buf, doc.raw(), root, 0, 0);
    // The buffer's bytes belong to the buffer, so they are copied into text before xmlBufferFree
    // releases them.
    std::string text(reinterpret_cast<const char*>(xmlBufferContent(buf)));
    xmlBufferFree(buf);
    return text;
}

std::string withNs(std::string text) {
    const std::string key = "{ns}";
    // Each pass searches from the start again, so every "{ns}" is replaced; text with none comes
    // back unchanged.
    for (std::size_t p; (p = text.find(key)) != std::string::npos;) text.replace(p, key.size(), NS);
    return text;
}

// Points the three process-wide documents at local ones for one test.
class XmlDocs : public ::testing::Test, protected testsupport::RunDocuments {
protected:
    // Loading the template gives every test the same bare root, and clearing g_errorCode keeps a
    // code recorded by an earlier test out of this test's assertions.
    void SetUp() override {
        ASSERT_TRUE(output.LoadXML(emptyResponseTemplate()));
        g_errorCode = 0;
    }
    // g_errorCode is process-wide and tests such as MissingDocuments set it, so it is cleared
    // again on the way out.
    void TearDown() override { g_errorCode = 0; }
};

}  // namespace

// ---- Writer -------------------------------------------------------------------

struct WriteCase {
    const char* name;
    const char* initial;  // nullptr: the empty response template
    // Each pair is a path and a value, applied in order through setXmlValue, so later writes see
    // the tree left by earlier ones.
    std::vector<std::pair<std::string, std::string>> writes;
    // The expected return of each write, matched by position: 0 where the path is accepted, 1
    // where it is refused.
    std::vector<int> results;
    const char* expected;  // compact root element, "{ns}" for the response namespace
};

// gtest prints this parameter by its name alone instead of a byte dump of the struct.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class XmlWriter : public XmlDocs, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(XmlWriter, WritesThePathsIntoTheResponse) {
    const WriteCase& c = GetParam();
    // A non-null initial tree replaces the template, after "{ns}" is filled in, so cases can start
    // from existing siblings.
    if (c.initial != nullptr) {
        ASSERT_TRUE(output.LoadXML(withNs(c.initial)));
    }
    // Guards the loop below, which indexes results by the position of each write.
    ASSERT_EQ(c.writes.size(), c.results.size());
    for (std::size_t i = 0; i < c.writes.size(); ++i) {
        // Streaming the path names the failing write when a case makes several.
        EXPECT_EQ(setXmlValue(c.writes[i].first, c.writes[i].second), c.results[i])
            << c.writes[i].first;
    }
    // The whole tree is compared, so a write that lands in the wrong place or adds an extra
    // element fails here even when its return value was 0.
    EXPECT_EQ(compact(output), withNs(c.expected));
}

// The template's root in compact form: the expected tree when every write of a case is refused.
const char* const kEmpty = "<Response xmlns=\"{ns}\"/>";

// The cases fix the writer's rules: a position counts only same-named siblings, so Item[3] under a
// parent with no Item creates one element, not four, and Item[1] goes straight after the existing
// Item and before Tail. Writing text twice, or an attribute twice, replaces the value. Text on a
// parent drops its children. An unpositioned step follows the first match in document order.
// Malformed steps or an attribute in mid-path return 1 and leave the tree unchanged. The lambda
// makes each case name the test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlWriter,
    ::testing::Values(
        WriteCase{"ErrorCodeIntoTemplate",
                  nullptr,
                  {{"/Response/Error/@code", "2005"}},
                  {0},
                  "<Response xmlns=\"{ns}\"><Error code=\"2005\"/></Response>"},
        WriteCase{"ListPositionsInOrder",
                  nullptr,
                  {{"/Response/Arrays/Array[0]/@id", "a"}, {"/Response/Arrays/Array[1]/@id", "b"}},
                  {0, 0},
                  "<Response xmlns=\"{ns}\"><Arrays><Array id=\"a\"/><Array id=\"b\"/></Arrays>"
                  "</Response>"},
        WriteCase{"TextTwiceReplaces",
                  nullptr,
                  {{"/Response/A/B", "1"}, {"/Response/A/B", "2"}},
                  {0, 0},
                  "<Response xmlns=\"{ns}\"><A><B>2</B></A></Response>"},
        WriteCase{"AttributeTwiceReplaces",
                  nullptr,
                  {{"/Response/A/@v", "1"}, {"/Response/A/@v", "2"}},
                  {0, 0},
                  "<Response xmlns=\"{ns}\"><A v=\"2\"/></Response>"},
        WriteCase{"AttributeThenTextOfOneElement",
                  nullptr,
                  {{"/Response/D[0]/Identity/Lun[0]/@initiatorGroupId", "g1"},
                   {"/Response/D[0]/Identity/Lun[0]", "12"},
                   {"/Response/D[0]/Identity/Lun[1]/@initiatorGroupId", "g2"},
                   {"/Response/D[0]/Identity/Lun[1]", "13"}},
                  {0, 0, 0, 0},
                  "<Response xmlns=\"{ns}\"><D><Identity><Lun initiatorGroupId=\"g1\">12</Lun>"
                  "<Lun initiatorGroupId=\"g2\">13</Lun></Identity></D></Response>"},
        WriteCase{"PositionIntoEmptyParentIsAppended",
                  nullptr,
                  {{"/Response/List/Item[3]", "x"}},
                  {0},
                  "<Response xmlns=\"{ns}\"><List><Item>x</Item></List></Response>"},
        WriteCase{"PositionAfterOtherChildren",
                  "<Response xmlns=\"{ns}\"><List><Other/></List></Response>",
                  {{"/Response/List/Item[3]", "x"}},
                  {0},
                  "<Response xmlns=\"{ns}\"><List><Other/><Item>x</Item></List></Response>"},
        WriteCase{"NewItemGoesAfterTheLastSameNamedAndNeverReorders",
                  "<Response xmlns=\"{ns}\"><List><Other/><Item>0</Item><Tail/></List></Response>",
                  {{"/Response/List/Item[1]", "1"}},
                  {0},
                  "<Response xmlns=\"{ns}\"><List><Other/><Item>0</Item><Item>1</Item><Tail/>"
                  "</List></Response>"},
        WriteCase{"NoLeadingSlash",
                  nullptr,
                  {{"Response/A", "1"}, {"/Response/A", "2"}},
                  {0, 0},
                  "<Response xmlns=\"{ns}\"><A>2</A></Response>"},
        WriteCase{"DoubleSlashCountsOnce",
                  nullptr,
                  {{"/Response//Error//@code", "7"}, {"//Response/Error/@code", "8"}},
                  {0, 0},
                  "<Response xmlns=\"{ns}\"><Error code=\"8\"/></Response>"},
        WriteCase{"BlanksAroundStepsAreTrimmed",
                  nullptr,
                  {{"/Response/ A [ 0 ] / @v ", "1"}},
                  {0},
                  "<Response xmlns=\"{ns}\"><A v=\"1\"/></Response>"},
        WriteCase{"InvalidPathsChangeNothing",
                  nullptr,
                  {{"/Response/New/A[1", "x"},
                   {"/Response/New/A1]", "x"},
                   {"/Response/New/A]1[", "x"},
                   {"/Response/New/A[x]", "x"},
                   {"/Response/New/A[-1]", "x"},
                   {"/Response/New/A[1]b", "x"},
                   {"/Response/@code/New", "x"},
                   {"/Response/New/@", "x"},
                   {"/Response/New/a b", "x"},
                   {"/Response/ /New", "x"},
                   {"///", "x"},
                   {"", "x"}},
                  {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
                  kEmpty},
        WriteCase{"ExistingMiddleAttributeIsStillInvalid",
                  "<Response xmlns=\"{ns}\"><A v=\"1\"/></Response>",
                  {{"/Response/A/@v/B", "x"}},
                  {1},
                  "<Response xmlns=\"{ns}\"><A v=\"1\"/></Response>"},
        WriteCase{"SpecialCharactersStayWholeAndEscaped",
                  nullptr,
                  {{"/Response/T", "a&b<c\"d>e&amp;"}, {"/Response/T/@v", "a&b<c\"d>"}},
                  {0, 0},
                  "<Response xmlns=\"{ns}\"><T v=\"a&amp;b&lt;c&quot;d&gt;\">"
                  "a&amp;b&lt;c\"d&gt;e&amp;amp;</T></Response>"},
        WriteCase{"FirstMatchInDocumentOrderWins",
                  "<Response xmlns=\"{ns}\"><A><B>1</B></A><A><B>2</B><D>3</D></A></Response>",
                  {{"/Response/A/D", "x"}, {"/Response/A/E", "y"}, {"/Response/A/B", "z"}},
                  {0, 0, 0},
                  "<Response xmlns=\"{ns}\"><A><B>z</B><E>y</E></A><A><B>2</B><D>x</D></A>"
                  "</Response>"},
        WriteCase{"TextOnAParentReplacesItsChildren",
                  nullptr,
                  {{"/Response/A/B", "1"}, {"/Response/A", "t"}, {"/Response/A/C", "2"}},
                  {0, 0, 0},
                  "<Response xmlns=\"{ns}\">"
                  "<A>t<C>2</C></A></Response>"}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

TEST_F(XmlDocs, WrittenElementsLiveInTheResponseNamespace) {
    // The integer overload of setXmlValue; the attribute reads back as the text "2005".
    ASSERT_EQ(setXmlValue("/Response/Error/@code", 2005), 0);
    CXmlNodeWrapper error = output.GetDocumentElement().FindNode("/Response/Error");
    ASSERT_TRUE(error.IsValid());
    // The created element takes the response namespace, so namespace-aware lookups on the response
    // find it.
    EXPECT_EQ(error.GetNamespaceURI(), NS);
    EXPECT_EQ(error.FindNode("@code").GetText(), "2005");
    EXPECT_EQ(g_errorCode, 0);
    // Pins the last eleven characters of the namespace string, so a change to
    // SRA_RESPONSE_NAMESPACE shows up here.
    EXPECT_EQ(NS.substr(NS.size() - 11), "/srm/sra/v2");
}

TEST_F(XmlDocs, SpecialCharactersReadBackWhole) {
    // The value mixes every character XML escapes, an apostrophe, an already escaped "&amp;" and a
    // non-ASCII UTF-8 sequence.
    const std::string value = "a&b<c\"d>e'f&amp;\xC3\xA9";
    ASSERT_EQ(setXmlValue("/Response/T", value), 0);
    ASSERT_EQ(setXmlValue("/Response/T/@v", value), 0);
    CXmlDocumentWrapper reread;
    // Serialising and parsing again proves the escaping is reversible: GetText must return exactly
    // the bytes written, with "&amp;" staying literal text instead of collapsing to "&".
    ASSERT_TRUE(reread.LoadXML(output.GetXML()));
    EXPECT_EQ(reread.GetDocumentElement().FindNode("/Response/T").GetText(), value);
    EXPECT_EQ(reread.GetDocumentElement().FindNode("/Response/T/@v").GetText(), value);
}

TEST_F(XmlDocs, MissingDocuments) {
    // Null globals stand for documents that were never set up; each accessor below must return its
    // failure value without touching them.
    g_outputDoc = nullptr;
    g_inputDoc = nullptr;
    g_configDoc = nullptr;
    EXPECT_EQ(setXmlValue("/Response/A", "x"), 1);
    EXPECT_EQ(g_errorCode, 0) << "the text form records no code";
    // The integer overload, unlike the text form, records ERR_REQUEST when the output document is
    // missing.
    EXPECT_EQ(setXmlValue("/Response/A", 5), 1);
    EXPECT_EQ(g_errorCode, ERR_REQUEST);
    // The readers return an empty string, the same value they give for a node that is not found.
    EXPECT_EQ(getXmlValue("/Command/Name"), "");
    EXPECT_EQ(getConfigValue("/Config/A"), "");
    // A default-constructed node wrapper is invalid and is refused with 1.
    EXPECT_EQ(setXMLNodeValue(CXmlNodeWrapper(), "/Response/A", "x"), 1);
}

// ---- Readers ------------------------------------------------------------------

TEST_F(XmlDocs, ReadersFollowThePathRules) {
    // The request mixes namespaces: o:Name is in a foreign one, p:Alias shares the default one
    // under another prefix, and Plain resets to no namespace, so the cases show which elements an
    // unprefixed step matches.
    ASSERT_TRUE(input.LoadXML(
        "<?xml version=\"1.0\"?>"
        "<Command xmlns=\"urn:request\" xmlns:o=\"urn:other\" xmlns:p=\"urn:request\">"
        "<o:Name>foreign</o:Name><Name>discoverArrays</Name>"
        "<p:Alias>same namespace</p:Alias>"
        "<List><Item key=\"ka\">a</Item><Other/><Item key=\"kb\">b</Item></List>"
        "<Groups><Group><Id>1</Id></Group><Group><Member>m1</Member></Group></Groups>"
        "<Plain xmlns=\"\"><Inner>none</Inner></Plain>"
        "</Command>"));
    // The config document has no namespace at all, and getConfigValue reads it with the same path
    // rules.
    ASSERT_TRUE(config.LoadXML("<Config><Features><DPS>true</DPS></Features></Config>"));
    struct Case {
        const char* path;
        const char* value;
    };
    // Item[1] is "b" although Other sits between, since positions count same-named siblings only.
    // Group/Member finds "m1" in the second Group because an unpositioned step goes on past a
    // first Group that lacks Member, while Group[0]/Member is held to the first Group and reads
    // empty. /Command/Name skips the foreign o:Name. Prefixed steps, malformed steps and an
    // attribute in mid-path all read as empty.
    const Case cases[] = {
        {"/Command/Name", "discoverArrays"},
        {"Command/Name", "discoverArrays"},
        {"//Command//Name", "discoverArrays"},
        {"/Command/Alias", "same namespace"},
        {"/Command/List/Item[0]", "a"},
        {"/Command/List/Item[1]", "b"},
        {"/Command/List/Item[2]", ""},
        {"/Command/List/Item", "a"},
        {"/Command/List/Item[1]/@key", "kb"},
        {"/Command/List/Other[0]", ""},
        {"/Command/Groups/Group/Member", "m1"},
        {"/Command/Groups/Group[0]/Member", ""},
        {"/Command/Plain/Inner", "none"},
        {"/Command/Missing", ""},
        {"/Command/Name/@x", ""},
        {"/Other/Name", ""},
        {"/Command/o:Name", ""},
        {"/Command/List[0", ""},
        {"/Command/@x/Name", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(getXmlValue(c.path), c.value) << c.path;
    }
    // A missing feature reads as empty, the same as an absent node in the request.
    EXPECT_EQ(getConfigValue("/Config/Features/DPS"), "true");
    EXPECT_EQ(getConfigValue("/Config/Features/Pattern4"), "");
}

TEST_F(XmlDocs, ExternalEntitiesAndDtdsAreNeverLoaded) {
    TempDir dir;
    const std::string secretFile = dir.file("secret.txt");
    const std::string dtdFile = dir.file("outside.dtd");
    {
        // Each temporary stream is flushed and closed at the end of its statement, so both files
        // are complete before any parse.
        std::ofstream(secretFile) << "TOPSECRET";
        std::ofstream(dtdFile) << "<!ENTITY leak \"DTDSECRET\">";
    }
    // An external general entity, an external parameter entity that pulls in a DTD, and an
    // external DTD subset: three routes by which file contents could enter the tree.
    const std::string docs[] = {
        "<?xml version=\"1.0\"?><!DOCTYPE Command [<!ENTITY xxe SYSTEM \"file://" + secretFile +
            "\">]><Command><Name>&xxe;</Name><OutputFile>o&xxe;</OutputFile></Command>",
        "<?xml version=\"1.0\"?><!DOCTYPE Command [<!ENTITY % pe SYSTEM \"file://" + dtdFile +
            "\"> %pe;]><Command><Name>&leak;</Name></Command>",
        "<?xml version=\"1.0\"?><!DOCTYPE Command SYSTEM \"file://" + dtdFile +
            "\"><Command><Name>&leak;</Name></Command>",
    };
    for (const std::string& text : docs) {
        SCOPED_TRACE(text);
        if (!input.LoadXML(text)) continue;  // refusing the document is safe too
        // Both the read values and the whole serialised tree are searched, since an expanded
        // entity could surface in either.
        const std::string all =
            getXmlValue("/Command/Name") + getXmlValue("/Command/OutputFile") + input.GetXML();
        EXPECT_EQ(all.find("TOPSECRET"), std::string::npos);
        EXPECT_EQ(all.find("DTDSECRET"), std::string::npos);
    }
    // Predefined entities are plain text and still read.
    ASSERT_TRUE(input.LoadXML("<Command><Name>a&lt;b&amp;c</Name></Command>"));
    EXPECT_EQ(getXmlValue("/Command/Name"), "a<b&c");
}

// No document of the orchestrator carries a document type declaration: any
// one, an internal subset included, is refused before a value can be read.
TEST_F(XmlDocs, DocumentTypeDeclarationsAreRefused) {
    // The last document nests entities: b expands to 8 × 10 = 80 characters and Name to 4 × 80 =
    // 320, a small form of exponential expansion.
    const std::string docs[] = {
        "<!DOCTYPE Command [<!ENTITY e \"inner\">]><Command><Name>a&e;</Name></Command>",
        "<!DOCTYPE Command><Command><Name>x</Name></Command>",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE Command SYSTEM "
        "\"x.dtd\"><Command><Name>x</Name></Command>",
        "<!DOCTYPE Command [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
        "<Command><Name>&b;&b;&b;&b;</Name></Command>",
    };
    TempDir dir;
    for (const std::string& text : docs) {
        SCOPED_TRACE(text);
        // A good document is loaded first to show that a refused load also drops the earlier tree,
        // instead of leaving "before" readable.
        ASSERT_TRUE(input.LoadXML("<Command><Name>before</Name></Command>"));
        EXPECT_FALSE(input.LoadXML(text));
        EXPECT_EQ(getXmlValue("/Command/Name"), "") << "the refused document is never read";
        // The same text saved to a file must be refused by Load as well as by LoadXML.
        const std::string file = dir.file("oem.xml");
        std::ofstream(file) << text;
        CXmlDocumentWrapper config;
        EXPECT_FALSE(config.Load(file));
    }
}

// One element's attributes are bounded (the parser's duplicate test is
// quadratic in them); '=' inside values, comments and CDATA does not count.
TEST_F(XmlDocs, ElementsWithTooManyAttributesAreRefused) {
    // Builds one Name element carrying the given number of attributes, each holding the same
    // value.
    auto element = [](std::size_t attributes, const std::string& value) {
        std::string text = "<Command><Name";
        for (std::size_t i = 0; i < attributes; ++i) {
            text += " a" + std::to_string(i) + "=\"" + value + "\"";
        }
        return text + ">x</Name></Command>";
    };
    // The bound is exact: MAX_XML_ATTRIBUTES passes and one more fails. Values holding '=' and
    // '>', and a thousand '=' in a comment, a processing instruction and CDATA, show that only
    // real attributes are counted. 200000 attributes must be refused too.
    struct Case {
        const char* what;
        std::string text;
        bool accepted;
    } cases[] = {
        {"at the bound", element(MAX_XML_ATTRIBUTES, "1"), true},
        {"one over the bound", element(MAX_XML_ATTRIBUTES + 1, "1"), false},
        {"'=' and '>' inside values", element(MAX_XML_ATTRIBUTES, "a=b>c='='"), true},
        {"'=' in comments, CDATA and instructions",
         "<Command><!-- " + std::string(1000, '=') + " --><?pi " + std::string(1000, '=') +
             "?><Name><![CDATA[<x " + std::string(1000, '=') + ">]]></Name></Command>",
         true},
        {"200000 attributes", element(200000, "1"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // accepted is compared against the load result, so a case must neither be refused below
        // the bound nor accepted above it.
        EXPECT_EQ(input.LoadXML(c.text), c.accepted);
    }
}

TEST_F(XmlDocs, NotWellFormedTextIsRefused) {
    EXPECT_FALSE(input.LoadXML("<Command><Name>x</Command>"));
    // The wrapper still holds a document after the failed load, but one with no root element.
    EXPECT_TRUE(input.IsValid());
    EXPECT_FALSE(input.GetDocumentElement().IsValid()) << "the previous content is gone";
    EXPECT_EQ(getXmlValue("/Command/Name"), "");
    // Empty text is not a document and is refused as well.
    EXPECT_FALSE(input.LoadXML(""));
}

// ---- Documents ----------------------------------------------------------------

TEST_F(XmlDocs, TemplateSerialisationAndSave) {
    // The template is a single line: declaration, then an empty Response root in the response
    // namespace.
    EXPECT_EQ(emptyResponseTemplate(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><Response xmlns=\"" + NS + "\"/>");
    ASSERT_EQ(setXmlValue("/Response/Error/@code", "2000"), 0);
    const std::string xml = output.GetXML();
    // rfind with start 0 is a prefix test; serialisation puts a newline after the declaration,
    // which the one-line template does not have.
    EXPECT_EQ(
        xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Response xmlns=\"" + NS + "\">",
                  0),
        0u)
        << xml;

    TempDir dir;
    const std::string file = dir.file("response.xml");
    ASSERT_TRUE(output.Save(file));
    // The file holds exactly what GetXML returns.
    EXPECT_EQ(readText(file), xml);
    // Save fails when the parent directory does not exist.
    EXPECT_FALSE(output.Save(dir.file("missing/response.xml")));
    EXPECT_FALSE(output.Save("")) << "a parsed text has no file of its own";

    CXmlDocumentWrapper loaded;
    ASSERT_TRUE(loaded.Load(file));
    EXPECT_EQ(loaded.GetDocumentElement().FindNode("/Response/Error/@code").GetText(), "2000");
    loaded.GetDocumentElement().FindNode("/Response/Error/@code").SetText("2001");
    // Save with an empty path writes back to the file the document was loaded from; text parsed by
    // LoadXML has no such file, hence the earlier false.
    ASSERT_TRUE(loaded.Save(""));
    CXmlDocumentWrapper again;
    ASSERT_TRUE(again.Load(file));
    EXPECT_EQ(again.GetDocumentElement().FindNode("/Response/Error/@code").GetText(), "2001");
    // Loading a file that does not exist fails.
    EXPECT_FALSE(again.Load(dir.file("nothing.xml")));
}

TEST_F(XmlDocs, NodeWrapperOperations) {
    ASSERT_TRUE(output.LoadXML(withNs("<Response xmlns=\"{ns}\"><A/>text<B/></Response>")));
    CXmlNodeWrapper root = output.GetDocumentElement();
    // GetNode counts every child node, text included: index 1 is the text between A and B.
    EXPECT_EQ(root.GetNode(1).GetText(), "text");
    // With three children, index 3 is past the end and -1 is before the start; both give invalid
    // wrappers.
    EXPECT_FALSE(root.GetNode(3).IsValid());
    EXPECT_FALSE(root.GetNode(-1).IsValid());

    // Over all child nodes; the text node counts.
    CXmlNodeWrapper x = root.InsertNode(2, "X", NS);
    ASSERT_TRUE(x.IsValid());
    // Positions -1 and 99 fall outside the children and append. A namespace other than the
    // parent's gets its own xmlns, and "" writes xmlns="".
    CXmlNodeWrapper y = root.InsertNode(-1, "Y", "urn:y");
    CXmlNodeWrapper z = root.InsertNode(99, "Z", "");
    EXPECT_EQ(compact(output),
              withNs("<Response xmlns=\"{ns}\"><A/>text<X/><B/><Y xmlns=\"urn:y\"/>"
                     "<Z xmlns=\"\"/></Response>"));
    EXPECT_EQ(x.GetNamespaceURI(), NS);
    EXPECT_EQ(y.GetNamespaceURI(), "urn:y");
    EXPECT_EQ(z.GetNamespaceURI(), "");
    // A name that is not a valid element name gives an invalid wrapper.
    EXPECT_FALSE(root.InsertNode(0, "bad name", NS).IsValid());

    x.SetAttribute("k", "1");
    // The second call replaces the first value, and "&" is stored as text and read back unescaped.
    x.SetAttribute("k", "2&");
    EXPECT_EQ(root.FindNode("/Response/X/@k").GetText(), "2&");
    EXPECT_EQ(root.FindNode("X/@k").GetText(), "2&") << "a relative path starts at the node";
    EXPECT_EQ(root.FindNode("/Response/X").GetName(), "X");
    // Every call on an invalid wrapper returns an empty or invalid result instead of failing.
    EXPECT_FALSE(CXmlNodeWrapper().FindNode("/Response").IsValid());
    EXPECT_EQ(CXmlNodeWrapper().GetText(), "");
    EXPECT_EQ(CXmlNodeWrapper().GetNamespaceURI(), "");
}

// ---- Index of long lists ------------------------------------------------------

TEST_F(XmlDocs, LongListsKeepPositionsAndFirstMatch) {
    constexpr int kItems = 40;  // well past the size at which a parent is indexed
    for (int i = 0; i < kItems; ++i) {
        // getXMLPath fills %d with i, so each write creates the next Item in turn.
        ASSERT_EQ(setXmlValue(getXMLPath("/Response/L/Item[%d]/@n", i), std::to_string(i)), 0);
    }
    // Item[17] already exists, so this adds Deep beneath it instead of creating a new Item.
    ASSERT_EQ(setXmlValue("/Response/L/Item[17]/Deep", "d"), 0);
    CXmlNodeWrapper root = output.GetDocumentElement();
    for (int i = 0; i < kItems; ++i) {
        ASSERT_EQ(root.FindNode(getXMLPath("/Response/L/Item[%d]/@n", i)).GetText(),
                  std::to_string(i));
    }
    // The unpositioned Item step still goes on to the first Item that has Deep, even once the
    // parent is indexed.
    EXPECT_EQ(root.FindNode("/Response/L/Item/Deep").GetText(), "d");
    // Forty items hold positions 0 to 39, so 40 is past the end.
    EXPECT_FALSE(root.FindNode("/Response/L/Item[40]").IsValid());

    // Same-named insert into the indexed parent.
    CXmlNodeWrapper list = root.FindNode("/Response/L");
    // InsertNamedChild counts same-named children only: at 5 the new Item takes position 5 and
    // shifts the old fifth to 6. At 1000 it appends after 41 items, so "last" is Item[41].
    list.InsertNamedChild("Item", 5).SetAttribute("n", "new5");
    list.InsertNamedChild("Item", 1000).SetAttribute("n", "last");
    EXPECT_EQ(root.FindNode("/Response/L/Item[5]/@n").GetText(), "new5");
    EXPECT_EQ(root.FindNode("/Response/L/Item[6]/@n").GetText(), "5");
    EXPECT_EQ(root.FindNode("/Response/L/Item[41]/@n").GetText(), "last");

    // An insert by child position is seen by the next lookup.
    list.InsertNode(0, "Item", NS).SetAttribute("n", "first");
    EXPECT_EQ(root.FindNode("/Response/L/Item[0]/@n").GetText(), "first");
    EXPECT_EQ(root.FindNode("/Response/L/Item[42]/@n").GetText(), "last");

    // Text on the parent drops the children: no lookup may find them again.
    list.SetText("gone");
    EXPECT_FALSE(root.FindNode("/Response/L/Item[0]").IsValid());
    // After the children are dropped, a positioned write creates Item[0] afresh under the text.
    ASSERT_EQ(setXmlValue("/Response/L/Item[0]/@n", "again"), 0);
    EXPECT_EQ(root.FindNode("/Response/L/Item[0]/@n").GetText(), "again");

    // Reloading replaces the indexed tree.
    ASSERT_TRUE(
        output.LoadXML(withNs("<Response xmlns=\"{ns}\"><L><Item n=\"x\"/></L></Response>")));
    EXPECT_EQ(output.GetDocumentElement().FindNode("/Response/L/Item[0]/@n").GetText(), "x");
    EXPECT_FALSE(output.GetDocumentElement().FindNode("/Response/L/Item[1]").IsValid());
}

TEST_F(XmlDocs, LongListsInTheRequestAreReadByPosition) {
    // An Other follows each device whose number is a multiple of ten, ten in all, so positions
    // must skip them to stay aligned with the keys.
    std::string text = "<Command xmlns=\"urn:r\"><Devices>";
    for (int i = 0; i < 100; ++i) {
        text += "<Device key=\"k" + std::to_string(i) + "\"/>";
        if (i % 10 == 0) text += "<Other/>";
    }
    // A 101st Device, at position 100, has no key; position 101 does not exist, so it reads empty.
    text += "<Device><Last>yes</Last></Device></Devices></Command>";
    ASSERT_TRUE(input.LoadXML(text));
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(getXmlValue(getXMLPath("/Command/Devices/Device[%d]/@key", i)),
                  "k" + std::to_string(i));
    }
    EXPECT_EQ(getXmlValue("/Command/Devices/Device[101]/@key"), "");
    // The unpositioned step goes on to the last Device, the first one with a Last child.
    EXPECT_EQ(getXmlValue("/Command/Devices/Device/Last"), "yes");
}

// ---- getXMLPath ---------------------------------------------------------------

TEST(XmlPath, FillsExactlyTheIntegerPlaceholders) {
    struct Case {
        const char* tmpl;
        int i, j;
        const char* path;
    };
    // A template must have exactly as many %d as values given, with j = -1 meaning no second
    // value; otherwise, or with %s, %ld or a lone trailing %, the result is empty. Flags and
    // widths such as %04d, %3d and %-3d pass through, "%%" becomes "%", and a single -1 is written
    // as a value. Two values with a negative one also give empty.
    const Case cases[] = {
        {"/Response/Arrays/Array[%d]/@id", 3, -1, "/Response/Arrays/Array[3]/@id"},
        {"Response/Arrays/Array[%d]/PeerArrays/PeerArray[%d]/@id", 1, 2,
         "Response/Arrays/Array[1]/PeerArrays/PeerArray[2]/@id"},
        {"/R/A[%d]/B[%d]", 0, 0, "/R/A[0]/B[0]"},
        {"/R/A[%04d]", 7, -1, "/R/A[0007]"},
        {"/R/A[%3d]", 7, -1, "/R/A[  7]"},
        {"/R/A[%-3d]", 7, -1, "/R/A[7  ]"},
        {"/R/100%%/A[%d]", 2, -1, "/R/100%/A[2]"},
        {"/R/A[%d]", -1, -1, "/R/A[-1]"},
        {"/R/A[%d]/B[%d]", 1, -1, ""},  // two placeholders, one value
        {"/R/A[%d]", 1, 2, ""},         // one placeholder, two values
        {"/R/A", 1, -1, ""},
        {"/R/A", 1, 2, ""},
        {"/R/A[%d]/B[%d]", -1, 0, ""},
        {"/R/A[%d]/B[%d]", 0, -2, ""},
        {"/R/%s[%d]", 1, -1, ""},
        {"/R/A[%d]%", 1, -1, ""},
        {"/R/A[%ld]", 1, -1, ""},
        {"", 0, -1, ""},
    };
    for (const Case& c : cases) {
        // The template and both values are streamed so a failure names the case.
        EXPECT_EQ(getXMLPath(c.tmpl, c.i, c.j), c.path) << c.tmpl << " " << c.i << " " << c.j;
    }
}

// ---- Traces -------------------------------------------------------------------

TEST_F(XmlDocs, FailuresAreTraced) {
    TempDir dir;
    // The log is opened in the temporary directory so its trace file can be read back after this
    // test.
    ASSERT_EQ(g_log.log_init(4, 4194304, 2, dir.path()), LOG_OK);
    ASSERT_TRUE(input.LoadXML("<Command><Name>x</Name></Command>"));
    // Return values that are not checked here matter only for the messages they leave in the
    // trace.
    getXmlValue("/Command/Missing");
    EXPECT_EQ(1, setXmlValue("/Response/A[1", "x"));
    EXPECT_EQ(1, setXmlValue("/Response/@a/B", "x"));
    EXPECT_EQ(1, setXmlValue("///", "x"));
    // One placeholder with two values and an empty template: both failures must be traced.
    getXMLPath("/R/A[%d]", 1, 2);
    getXMLPath("", 1);
    EXPECT_EQ(1, setXMLNodeValue(CXmlNodeWrapper(), "/Response/A", "x"));
    g_inputDoc = nullptr;
    g_configDoc = nullptr;
    getXmlValue("/Command/Name");
    getConfigValue("/Config/Name");
    // The log is closed before its file is read.
    g_log.log_close();

    const std::string trace = readText(dir.file("Veksra0.trc"));
    // Each message is matched as a substring starting after a closing bracket and ending with CR
    // LF, so whatever the log writes before the bracket is not pinned.
    const char* const expected[] = {
        "_111_",
        "] nodePath not found: /Command/Missing\r\n",
        "] path is invalid: /Response/A[1\r\n",
        "] path is invalid: /Response/@a/B\r\n",
        "] invalid path(///)\r\n",
        "] Error: Input Parameter error\r\n",
        "] Error: StrSourceAddress input Point is NULL\r\n",
        "] CXmlNodeWrapper object is invalid\r\n",
        "] XML output document not init\r\n",
        "] XML config document not init\r\n",
    };
    for (const char* text : expected) {
        // Each expected message is looked for independently, so their order in the file is not
        // checked.
        EXPECT_NE(trace.find(text), std::string::npos) << text;
    }
}
