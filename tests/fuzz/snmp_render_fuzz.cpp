// What a switch's answers turn into: any variable (type, value bytes, name) rendered by the
// SNMP library and read as a port text, and any entry name read as a MAC.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "farm/ops/switch_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const u_char type = data[0];
    const std::size_t nameCount = data[1] % 32;
    data += 2;
    size -= 2;
    std::vector<unsigned long> name;
    std::vector<oid> oids;
    for (std::size_t i = 0; i < nameCount && size > 0; ++i, ++data, --size) {
        name.push_back(*data == 0xFF ? 256 : *data);
        oids.push_back(name.back());
    }
    (void)farm_ops::MacFromEntryName(name);

    netsnmp_variable_list var;
    std::memset(&var, 0, sizeof var);
    const std::string value(reinterpret_cast<const char*>(data), size);
    if (snmp_set_var_typed_value(&var, type, value.data(), value.size()) != 0) return 0;
    char rendered[256];
    if (snprint_value(rendered, sizeof rendered, oids.data(), oids.size(), &var) >= 0) {
        (void)farm_ops::PortFromRendering(rendered);
    }
    snmp_free_var_internals(&var);
    return 0;
}
