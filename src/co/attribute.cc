/*
 * Gives typed access to an attribute whose one stored form is text: setters format a value and
 * hand it to SetValue, getters parse Value() afresh at the call. Any non-null path, even an empty
 * one, is refused before anything is read or written. A number getter's true therefore means that
 * the path was accepted, not that the text was a number: "abc" gives 0 and true. GetString's
 * result also tells whether the text fitted.
 */
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "co/item.h"
#include "co/number_text.h"

namespace qiv {
namespace {

constexpr std::string_view kUndefined = "Undefined";

// IEEE round-to-nearest of a double to float, spelled out for values beyond the float range
// (infinity from halfway above the largest float on), where a plain conversion is not defined.
float RoundToFloat(double value) {
  constexpr double kLargest = std::numeric_limits<float>::max();
  // Halfway between the largest float and 2^128; ties go to the even neighbour, 2^128 (inf).
  constexpr double kHalfway = kLargest + 0x1p103;
  if (value >= kHalfway) return std::numeric_limits<float>::infinity();
  if (value <= -kHalfway) return -std::numeric_limits<float>::infinity();
  // Between the largest float and the halfway point the nearest float is still the largest one.
  // NaN fails all four comparisons and goes through the cast.
  if (value > kLargest) return std::numeric_limits<float>::max();
  if (value < -kLargest) return -std::numeric_limits<float>::max();
  return static_cast<float>(value);
}

}  // namespace

COAttribute::~COAttribute() = default;

void COAttribute::SetValue(const char* text) {
  // A string_view must not be built from a null pointer, so the check comes first.
  SetValue(text == nullptr ? kUndefined : std::string_view(text));
}

// The current name is passed back in, so only the text changes.
void COAttribute::SetValue(std::string_view text) { ReplaceTexts(Name(), text); }

bool COAttribute::GetBool(int& out, const char* path) {
  if (path != nullptr) return false;
  // The match is exact: "true", "TRUE" and "1" read as 0.
  out = Value() == "True" ? 1 : 0;
  return true;
}

bool COAttribute::GetDouble(double& out, const char* path) {
  if (path != nullptr) return false;
  out = ParseDouble(Value());
  return true;
}

bool COAttribute::GetFloat(float& out, const char* path) {
  if (path != nullptr) return false;
  out = RoundToFloat(ParseDouble(Value()));
  return true;
}

bool COAttribute::GetInt(int& out, const char* path) {
  if (path != nullptr) return false;
  out = ParseInt32(Value());
  return true;
}

bool COAttribute::GetShort(short& out, const char* path) {
  if (path != nullptr) return false;
  // The low 16 bits of the 32-bit reading, as a signed number.
  out = static_cast<short>(static_cast<unsigned short>(ParseInt32(Value())));
  // 40000 becomes 40000 - 65536 = -25536.
  return true;
}

bool COAttribute::GetString(char* out, std::size_t capacity, const char* path) {
  if (path != nullptr || capacity == 0) return false;
  const std::string_view value = Value();
  bool fits = value.size() < capacity;
  // One byte is kept for the terminator: "degC" with capacity 4 copies "deg". Capacity 0 was
  // refused above, so the subtraction cannot wrap.
  std::size_t length = fits ? value.size() : capacity - 1;
  std::memcpy(out, value.data(), length);
  out[length] = '\0';
  return fits;
}

bool COAttribute::SetBool(int value, const char* path) {
  if (path != nullptr) return false;
  SetValue(value != 0 ? "True" : "False");
  return true;
}

bool COAttribute::SetDouble(const double& value, const char* path) {
  if (path != nullptr) return false;
  char text[kNumberTextCapacity];
  // Sixteen significant digits with trailing zeros kept: 1.5 is stored as "1.500000000000000".
  SetValue(std::string_view(text, FormatAlternateG(value, 16, text)));
  return true;
}

bool COAttribute::SetFloat(const float& value, const char* path) {
  if (path != nullptr) return false;
  char text[kNumberTextCapacity];
  SetValue(std::string_view(text, FormatAlternateG(static_cast<double>(value), 8, text)));
  return true;
}

bool COAttribute::SetInt(const int& value, const char* path) {
  if (path != nullptr) return false;
  SetValue(FormatDecimal(value));
  return true;
}

bool COAttribute::SetShort(const short& value, const char* path) {
  if (path != nullptr) return false;
  SetValue(FormatDecimal(static_cast<int>(value)));
  return true;
}

bool COAttribute::SetString(const char* value, const char* path) {
  if (path != nullptr) return false;
  SetValue(value);
  return true;
}

}  // namespace qiv
