// The answer nlohmann's full parser gives where tovin's streaming member reader gives a Reading:
// the oracle of the readers' differential tests and fuzz targets, never part of tovin itself.
// Defined once in tovin_reference, so the parser's templates are compiled there and not again in
// every test and fuzz target that asks.
#ifndef TOVIN_JSON_OBJECT_ORACLE_H_
#define TOVIN_JSON_OBJECT_ORACLE_H_

#include <nlohmann/json.hpp>
#include <string_view>

#include "tovin/json_object.h"
#include "tovin/json_object_full_parse.h"

namespace tovin::json_object {

// The full parser's reading of `text` as JSON (discarded when it is none), where a number of any
// size is a number: each one it refuses as too large for a double is read as 0, which is all
// tovin, keeping no number, can tell of it.
nlohmann::json full_json(std::string_view text);

}  // namespace tovin::json_object

#endif  // TOVIN_JSON_OBJECT_ORACLE_H_
