// The inside of a JSON string. JSON text is UTF-8, so its escaping lives beside the decoder: the
// harness's reports and tovin's records write strings through this one function.
#ifndef UTF8_JSON_ESCAPE_H_
#define UTF8_JSON_ESCAPE_H_

#include <string>
#include <string_view>

namespace utf8 {

// Appends `text` as the inside of a JSON string (without the quotes): `"` and `\` escaped, control
// characters and DEL as escapes, each ill-formed byte as U+FFFD, so the result is always valid
// JSON whatever the bytes.
void append_json_escaped(std::string& out, std::string_view text);

}  // namespace utf8

#endif  // UTF8_JSON_ESCAPE_H_
