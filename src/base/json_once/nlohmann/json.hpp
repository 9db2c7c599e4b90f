#pragma once
// Stands before the system's copy in the include path of everything that links oxtaven_base, so
// that `#include <nlohmann/json.hpp>` reads the library and then these declarations: nlohmann::json's
// class templates are compiled once, in base/json_instances.cpp, and every other source calls that
// copy instead of compiling the library's hundreds of member functions again (over a third of the
// compile time of a source that reads or writes JSON).
#include_next <nlohmann/json.hpp>

extern template class nlohmann::basic_json<>;
extern template class nlohmann::basic_json<nlohmann::ordered_map>;
extern template class nlohmann::detail::iter_impl<const nlohmann::json>;
extern template class nlohmann::detail::iter_impl<const nlohmann::ordered_json>;
extern template class nlohmann::detail::serializer<nlohmann::json>;
extern template class nlohmann::detail::serializer<nlohmann::ordered_json>;
