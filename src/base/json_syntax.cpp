/*
 * Checks JSON text one byte at a time with a state machine and words the first error as Go does.
 * syntaxError feeds the bytes to step, which hands each to dispatch; finish then settles what the
 * end of input means. The state says what the next byte may be, and a stack with one entry per
 * open container says what may follow a finished value. Once error_ is set, no later byte changes
 * it.
 */
#include "base/json_syntax.h"

#include <vector>

#include <fmt/format.h>

#include "base/strings.h"

namespace veze::json {
namespace {

// Go's decoders give up beyond this depth rather than recurse further.
constexpr std::size_t kMaxNesting = 10000;

// What the innermost open container is reading. An object's entry switches between key and value
// as ':' and ',' arrive.
enum class Container { kObjectKey, kObjectValue, kArray };

enum class State {
  kBeginValueOrEmpty,  // after '['
  kBeginValue,
  kBeginStringOrEmpty,  // after '{'
  kBeginString,         // after ',' in an object
  kEndValue,
  kEndTop,
  kInString,
  kInStringEscape,
  kInStringEscapeU,
  kNegative,
  kZero,
  kDigits,
  kDot,
  kFraction,
  kExponent,
  kExponentSign,
  kExponentDigits,
  kLiteral,  // inside true, false or null
};

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isHex(unsigned char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The byte as Go quotes a rune: 'x', '\n', '\'', 'ÿ'.
std::string quoteChar(unsigned char c) {
  // quoteGo escapes the double quote and not the single one, the reverse of what a single-quoted
  // form needs, so both are handled before it.
  if (c == '\'') return R"('\'')";
  if (c == '"') return R"('"')";
  std::string rune;
  if (c < 0x80) {
    rune.push_back(static_cast<char>(c));
  } else {
    // Treats the byte as the code point of the same number and encodes that in two UTF-8 bytes:
    // 0xFF becomes 0xC3 0xBF, shown as 'ÿ'.
    rune.push_back(static_cast<char>(0xC0 | (c >> 6)));
    rune.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  std::string quoted = quoteGo(rune);
  quoted.front() = '\'';
  quoted.back() = '\'';
  return quoted;
}

class Scanner {
 public:
  // Feeds one byte; false once the text is known to be malformed.
  bool step(unsigned char c) {
    if (error_) return false;
    dispatch(c);
    return !error_;
  }

  // Go's end of input: a final space closes a pending number or literal.
  std::optional<std::string> finish() {
    if (error_) return error_;
    // The space completes "12" but is itself an error after "tru", which reports ' ' where 'e' was
    // expected. Inside an open string it is plain content, so that case ends in the message below.
    if (!endTop_) dispatch(' ');
    if (!endTop_ && !error_) error_ = "unexpected end of JSON input";
    return error_;
  }

 private:
  void fail(unsigned char c, std::string_view context) {
    if (!error_) error_ = fmt::format("invalid character {} {}", quoteChar(c), context);
  }

  void push(unsigned char c, Container container, State next) {
    stack_.push_back(container);
    state_ = next;
    // Tested after the push: 10000 open containers pass and the next one fails.
    if (stack_.size() > kMaxNesting) fail(c, "exceeded max depth");
  }

  void beginLiteral(std::string_view word) {
    literal_ = word;
    // The switch in beginValue has already matched the first letter.
    literalPos_ = 1;
    state_ = State::kLiteral;
  }

  void beginValue(unsigned char c) {
    if (isSpace(c)) return;
    switch (c) {
      case '{':
        return push(c, Container::kObjectKey, State::kBeginStringOrEmpty);
      case '[':
        return push(c, Container::kArray, State::kBeginValueOrEmpty);
      case '"':
        state_ = State::kInString;
        return;
      case '-':
        state_ = State::kNegative;
        return;
      // Zero has a state of its own because no digit may follow it: the text 01 fails at '1' with
      // "after top-level value".
      case '0':
        state_ = State::kZero;
        return;
      case 't':
        return beginLiteral("true");
      case 'f':
        return beginLiteral("false");
      case 'n':
        return beginLiteral("null");
      default:
        break;
    }
    if (c >= '1' && c <= '9') {
      state_ = State::kDigits;
      return;
    }
    fail(c, "looking for beginning of value");
  }

  void beginString(unsigned char c) {
    if (isSpace(c)) return;
    if (c == '"') {
      state_ = State::kInString;
      return;
    }
    fail(c, "looking for beginning of object key string");
  }

  // Takes the byte that follows a value, or the bracket that closes an empty container. A number
  // ends only at the byte after it, so that byte must be handled in the same step: in [1,2] the
  // comma both ends 1 and separates the elements.
  void endValue(unsigned char c) {
    if (stack_.empty()) {
      state_ = State::kEndTop;
      endTop_ = true;
      return endTop(c);
    }
    // Set before any pop, so after a closing bracket the next byte is judged against the enclosing
    // container, or as trailing text when none is left.
    state_ = State::kEndValue;
    if (isSpace(c)) return;
    Container& top = stack_.back();
    switch (top) {
      case Container::kObjectKey:
        if (c == ':') {
          // Changes the stack entry in place; the depth stays the same while an object moves from
          // key to value.
          top = Container::kObjectValue;
          state_ = State::kBeginValue;
          return;
        }
        return fail(c, "after object key");
      case Container::kObjectValue:
        if (c == ',') {
          top = Container::kObjectKey;
          state_ = State::kBeginString;
          return;
        }
        if (c == '}') return stack_.pop_back();
        return fail(c, "after object key:value pair");
      case Container::kArray:
        if (c == ',') {
          state_ = State::kBeginValue;
          return;
        }
        if (c == ']') return stack_.pop_back();
        return fail(c, "after array element");
    }
  }

  void endTop(unsigned char c) {
    if (!isSpace(c)) fail(c, "after top-level value");
  }

  // After the integer part: a fraction, an exponent or the value's end.
  void afterInteger(unsigned char c) {
    if (c == '.') {
      state_ = State::kDot;
    } else if (c == 'e' || c == 'E') {
      state_ = State::kExponent;
    } else {
      endValue(c);
    }
  }

  void exponentSign(unsigned char c) {
    if (isDigit(c)) {
      state_ = State::kExponentDigits;
      return;
    }
    fail(c, "in exponent of numeric literal");
  }

  void dispatch(unsigned char c) {
    switch (state_) {
      case State::kBeginValueOrEmpty:
        if (isSpace(c)) return;
        // Accepted only straight after '['. After a comma the state is kBeginValue, so [1,] fails
        // at the bracket.
        if (c == ']') return endValue(c);
        return beginValue(c);
      case State::kBeginValue:
        return beginValue(c);
      case State::kBeginStringOrEmpty:
        if (isSpace(c)) return;
        if (c == '}') {
          // endValue accepts '}' only for an entry in the value position, so an empty object is
          // moved there first.
          stack_.back() = Container::kObjectValue;
          return endValue(c);
        }
        return beginString(c);
      case State::kBeginString:
        return beginString(c);
      case State::kEndValue:
        return endValue(c);
      case State::kEndTop:
        return endTop(c);
      case State::kInString:
        if (c == '"') {
          // Keys and values end alike; the stack entry tells endValue whether ':' or a separator
          // must come next.
          state_ = State::kEndValue;
        } else if (c == '\\') {
          // Bytes from 0x80 up are accepted as they are; whether they form valid UTF-8 is not
          // checked here.
          state_ = State::kInStringEscape;
        } else if (c < 0x20) {
          fail(c, "in string literal");
        }
        return;
      case State::kInStringEscape:
        if (std::string_view("bfnrt\\/\"").find(static_cast<char>(c)) != std::string_view::npos) {
          state_ = State::kInString;
        } else if (c == 'u') {
          state_ = State::kInStringEscapeU;
          hexDigits_ = 0;
        } else {
          fail(c, "in string escape code");
        }
        return;
      case State::kInStringEscapeU:
        if (!isHex(c)) return fail(c, "in \\u hexadecimal character escape");
        // Counts digits only; a surrogate without its partner is valid syntax.
        if (++hexDigits_ == 4) state_ = State::kInString;
        return;
      case State::kNegative:
        if (c == '0') {
          state_ = State::kZero;
        } else if (c >= '1' && c <= '9') {
          state_ = State::kDigits;
        } else {
          fail(c, "in numeric literal");
        }
        return;
      case State::kDigits:
        if (isDigit(c)) return;
        return afterInteger(c);
      case State::kZero:
        return afterInteger(c);
      case State::kDot:
        if (isDigit(c)) {
          state_ = State::kFraction;
          return;
        }
        return fail(c, "after decimal point in numeric literal");
      case State::kFraction:
        if (isDigit(c)) return;
        if (c == 'e' || c == 'E') {
          state_ = State::kExponent;
          return;
        }
        return endValue(c);
      case State::kExponent:
        if (c == '+' || c == '-') {
          state_ = State::kExponentSign;
          return;
        }
        return exponentSign(c);
      case State::kExponentSign:
        return exponentSign(c);
      case State::kExponentDigits:
        if (isDigit(c)) return;
        return endValue(c);
      case State::kLiteral:
        // Compares with the next expected letter: "nxll" fails at 'x' with "in literal null
        // (expecting 'u')".
        if (c != static_cast<unsigned char>(literal_[literalPos_])) {
          return fail(c, fmt::format("in literal {} (expecting {})", literal_,
                                     quoteChar(static_cast<unsigned char>(literal_[literalPos_]))));
        }
        if (++literalPos_ == literal_.size()) state_ = State::kEndValue;
        return;
    }
  }

  State state_ = State::kBeginValue;
  std::vector<Container> stack_;
  // Set once the outermost value is complete; finish reads it to tell a whole document from a cut
  // one.
  bool endTop_ = false;
  std::string_view literal_;
  std::size_t literalPos_ = 0;
  int hexDigits_ = 0;
  std::optional<std::string> error_;
};

}  // namespace

std::optional<std::string> syntaxError(std::string_view text) {
  Scanner scanner;
  for (const char c : text) {
    // Stopping early loses nothing, because finish returns a stored error before it looks at the
    // state.
    if (!scanner.step(static_cast<unsigned char>(c))) break;
  }
  return scanner.finish();
}

}  // namespace veze::json
