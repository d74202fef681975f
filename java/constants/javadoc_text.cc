/*
 * Builds the escaped copy in one pass, a character at a time, so the '&' of a reference it writes
 * is never escaped again.
 */
#include "javadoc_text.h"

namespace qiv {

std::string JavadocText(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '@':
        out += "&#64;";
        break;
      case '*':
        out += "&#42;";
        break;
      case '{':
        out += "&#123;";
        break;
      case '}':
        out += "&#125;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace qiv
