/*
 * Turns a result code into a readable line. A switch matches each code named in Hresult.h; a
 * matched code prints as its name followed by the code in hex, and any other code prints as the
 * hex alone.
 */
#include "platform/automation/Hresult.h"

#include <cstdio>

namespace qor::automation {

std::string HresultText(HRESULT hr) {
  const char* name = nullptr;
  switch (hr) {
    case S_OK: name = "S_OK"; break;
    case S_FALSE: name = "S_FALSE"; break;
    case E_NOTIMPL: name = "E_NOTIMPL"; break;
    case E_NOINTERFACE: name = "E_NOINTERFACE"; break;
    case E_POINTER: name = "E_POINTER"; break;
    case E_FAIL: name = "E_FAIL"; break;
    case E_UNEXPECTED: name = "E_UNEXPECTED"; break;
    case E_OUTOFMEMORY: name = "E_OUTOFMEMORY"; break;
    case E_INVALIDARG: name = "E_INVALIDARG"; break;
    case DISP_E_MEMBERNOTFOUND: name = "DISP_E_MEMBERNOTFOUND"; break;
    case DISP_E_TYPEMISMATCH: name = "DISP_E_TYPEMISMATCH"; break;
    case DISP_E_UNKNOWNNAME: name = "DISP_E_UNKNOWNNAME"; break;
    case DISP_E_EXCEPTION: name = "DISP_E_EXCEPTION"; break;
    case DISP_E_BADPARAMCOUNT: name = "DISP_E_BADPARAMCOUNT"; break;
    case CLASS_E_NOAGGREGATION: name = "CLASS_E_NOAGGREGATION"; break;
    case CLASS_E_CLASSNOTAVAILABLE: name = "CLASS_E_CLASSNOTAVAILABLE"; break;
    case REGDB_E_CLASSNOTREG: name = "REGDB_E_CLASSNOTREG"; break;
    case CONNECT_E_NOCONNECTION: name = "CONNECT_E_NOCONNECTION"; break;
    default: break;
  }
  // 64 bytes leave room for the longest name, CLASS_E_CLASSNOTAVAILABLE, plus " (0x", eight digits
  // and ")".
  char buf[64];
  // The cast to unsigned prints a negative failure code as its bit pattern, so E_FAIL shows as
  // 0x80004005, and %08X pads S_FALSE to 0x00000001.
  if (name)
    std::snprintf(buf, sizeof buf, "%s (0x%08X)", name, static_cast<unsigned>(hr));
  else
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
  return buf;
}

}  // namespace qor::automation
