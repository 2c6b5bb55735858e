// The JSON records tovin writes: one flat object, members in the order given, in the compact form
// `{"name":"value",...}`.
#ifndef TOVIN_JSON_WRITER_H_
#define TOVIN_JSON_WRITER_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace tovin {

class JsonObjectWriter {
 public:
  JsonObjectWriter() : text_("{") {}

  // A string member. Bytes that are not UTF-8 become U+FFFD, so the record stays valid JSON.
  JsonObjectWriter& string(std::string_view name, std::string_view value);
  JsonObjectWriter& integer(std::string_view name, std::int64_t value);

  // The finished object.
  std::string text() const;

 private:
  void start_member(std::string_view name);

  std::string text_;
};

}  // namespace tovin

#endif  // TOVIN_JSON_WRITER_H_
