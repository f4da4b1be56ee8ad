// libFuzzer target for hook input: any bytes on a hook's standard input must
// decode without crashing, throwing or leaking, and the tool objects that come
// out are always objects whose numbers are doubles.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "hooks/hook_input.h"

namespace {

bool numbersAreDoubles(const nlohmann::json& value) {
  if (value.is_number()) return value.is_number_float();
  if (!value.is_structured()) return true;
  for (const auto& child : value) {
    if (!numbersAreDoubles(child)) return false;
  }
  return true;
}

bool wellFormed(const std::optional<nlohmann::json>& object) {
  return !object || (object->is_object() && numbersAreDoubles(*object));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input =
      veze::hooks::decodeHookStdin(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!wellFormed(input.toolInput) || !wellFormed(input.toolResponse)) __builtin_trap();
  return 0;
}
