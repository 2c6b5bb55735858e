// The full parser's Reading of a text, for the readers' differential tests and fuzz targets:
// declared apart from json_object_oracle.h so that a file comparing Readings does not parse
// nlohmann's header for a function defined once in tovin_reference.
#ifndef TOVIN_JSON_OBJECT_FULL_PARSE_H_
#define TOVIN_JSON_OBJECT_FULL_PARSE_H_

#include <span>
#include <string_view>

#include "tovin/json_object.h"

namespace tovin::json_object {

// The full parser's reading of `text`, which tovin also requires to be UTF-8 as a whole.
Reading full_parse(std::string_view text, std::span<const Wanted> wanted);

}  // namespace tovin::json_object

#endif  // TOVIN_JSON_OBJECT_FULL_PARSE_H_
