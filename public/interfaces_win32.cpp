#include "public/interfaces.h"

namespace pub {

// Windows discovery asks the domain's DNS server and PowerShell's adapter
// queries; nothing on Windows lists interfaces, so the tool does not load
// the IP helper library at all.
InterfaceList listInterfaceAddresses() {
  InterfaceList list;
  list.err = Error("route ip+net: not used on Windows");
  return list;
}

}  // namespace pub
