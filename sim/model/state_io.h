// Text form of the simulator state: one record per line.
//
//   veksim-state 1 generation=7
//   # comment
//   setting vekdrd_version="Vekdrd Version 9.3.0" default_site=primary
//   array name=Array01 saa=0200... serial=... product=E100 wwn=... vendor=VEK site=primary
//   link a=Array01 b=Array02
//   ld array=Array01 ldn=0010 name=vol01 os=LX capacity="10.0 GB" pd=SAS
//   pair mv=vol01 rv=vol11 activity=replicate sync=sync cc=sync rvacc=ro diff=0 unit=0
//   pit=2024-05-01T10:20:30 atg name=G1 array=Array01 link=Array02 mode=sync state=replicated
//   jbv_mv=jv01 jbuf_mv=1048576 ... ldset array=Array01 platform=LX name=set01 type=fc
//   path=1000-0000-0000-0001 lun=0000:0010 director array=Array01 no=00 type="Host Director"
//   state=ready port array=Array01 director=00 no=00 type=host wwpn=2100000000000001 fault
//   tool=Vekview arg=-d mode=fail exit=1 text="..." count=2 libfault call=Vekrc_queryEx name=vol01
//   role=rv ret=1 code=0x0d count=1
//
// A value is a bare word or a double-quoted text with \" \\ \n \t \r escapes.
// Keys that may repeat (arg, path, lun) form lists in their order.
#pragma once

#include "model/state.h"

#include <string>

namespace veksim {

// Parses the whole text; on failure returns false with "line N: reason".
// A missing or different version stamp is refused with a message naming both.
bool parseState(const std::string& text, State& out, std::string& error);
std::string serializeState(const State& s);

// Generation from the first line of a state text; 0 when absent.
uint64_t generationOfHead(const std::string& head);

// Quoting of one value for the text form.
std::string quoteValue(const std::string& v);

}  // namespace veksim
