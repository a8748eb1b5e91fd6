/*
 * Turns the method table into JSON, gathering record descriptions in one object shared by all
 * methods.
 */
#include "app/describe.h"

namespace vantory::app {

nlohmann::json describeContract() {
  nlohmann::json records = nlohmann::json::object();
  nlohmann::json list = nlohmann::json::array();
  forEachMethod([&]<typename R, typename... A>(const Method<R, A...>& method) {
    // The comma fold runs left to right, keeping arguments in declared order.
    nlohmann::json args = nlohmann::json::array();
    (args.push_back(describeType<A>(records)), ...);
    list.push_back({{"name", method.name}, {"args", std::move(args)}, {"result", describeType<R>(records)}});
  });
  return {{"methods", std::move(list)}, {"records", std::move(records)}};
}

}  // namespace vantory::app
