#include "core/pools.h"

namespace quelt {

const Result<SharedFakerData>& shared_faker_data() {
  static const Result<SharedFakerData> r = Error::internal("data/fakers/shared: not built yet");
  return r;
}
const Result<EnFakerData>& en_faker_data() {
  static const Result<EnFakerData> r = Error::internal("data/fakers/en: not built yet");
  return r;
}
const Result<ZhFakerData>& zh_faker_data() {
  static const Result<ZhFakerData> r = Error::internal("data/fakers/zh: not built yet");
  return r;
}

const std::vector<std::string>* find_aliases(const AliasMap& map, std::string_view entry) {
  auto it = map.find(entry);
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace quelt
