// The switch-port file: entries from any file text, then lookups against the table.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/text_codec.h"
#include "farm/ops/switch_ports.h"

// The decoded text is parsed and installed; then each port is given its own port text as MAC under
// the generation read from the table, and each port is looked up again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = common::DecodeFileText(std::string_view(reinterpret_cast<const char*>(data), size));
    farm_ops::SwitchPortTable table;
    table.Replace(farm_ops::ParseSwitchPortFile(text));
    std::uint64_t generation = 0;
    const auto ports = table.Ports(&generation);
    for (std::size_t i = 0; i < ports.size(); ++i) table.SetMac(generation, i, ports[i].port);
    for (const auto& p : ports) (void)table.PositionOf(p.port);
    return 0;
}
