/*
 * Reads newline-ended JSON objects from one end of a socket pair and rebuilds the usable ones as
 * page or focus messages. Start sets off a chain of reads that renews itself: Read cuts one line
 * from the buffer, Heard puts it through ControlMessage, and the result is remembered for Current
 * and then handed to the deliver callback. Reader parses a line to its end before any output is
 * built, so a line gives one whole message or none. An unusable line is skipped, while a read
 * error, Stop or an unknown version line ends the chain.
 */
#include "serve/announcements.h"

#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/read_until.hpp>
#include <cerrno>
#include <cstring>
#include <map>
#include <variant>

#include "pc/side_channel.h"

namespace serve {
namespace {

namespace asio = boost::asio;

// A line's values: the channel writes flat objects of strings, whole numbers and lists of
// strings (docs/side-channel.md), and nothing else is taken.
using Value = std::variant<std::string, long long, std::vector<std::string>>;
using Object = std::map<std::string, Value, std::less<>>;

// Bounds one list: a 65th text makes the whole line malformed rather than cutting the list short.
constexpr std::size_t kMaxTexts = 64;

// A single-use parser that walks the text once with at_, which never passes the end. It keeps only
// a view, so the text must outlive it. After a failed read the position is not restored, so the
// caller has to give up the line.
class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  // Reads key and value pairs for as long as a comma follows. A comma before the closing brace
  // fails, because the next ReadString finds no quote. When a key is repeated, its last value
  // wins.
  std::optional<Object> ReadObject() {
    Object object;
    if (!Take('{')) return std::nullopt;
    if (Take('}')) return End(std::move(object));
    do {
      std::string key;
      if (!ReadString(key) || !Take(':')) return std::nullopt;
      std::optional<Value> value = ReadValue();
      if (!value) return std::nullopt;
      object.insert_or_assign(std::move(key), std::move(*value));
    } while (Take(','));
    if (!Take('}')) return std::nullopt;
    return End(std::move(object));
  }

 private:
  // Accepts the object only if nothing but blanks follows it, so two objects on one line are
  // refused.
  std::optional<Object> End(Object object) {
    Blanks();
    if (at_ != s_.size()) return std::nullopt;
    return object;
  }

  void Blanks() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\r')) ++at_;
  }

  // Skips blanks before it compares, which is what allows spaces between tokens. On a mismatch the
  // character stays unread, so the caller can try another one.
  bool Take(char c) {
    Blanks();
    if (at_ < s_.size() && s_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  // The first character chooses the type: a quote, a bracket, or else a number. Words such as true
  // and nested objects fall through to the number branch and fail there for want of digits.
  std::optional<Value> ReadValue() {
    Blanks();
    if (at_ >= s_.size()) return std::nullopt;
    if (s_[at_] == '"') {
      std::string text;
      if (!ReadString(text)) return std::nullopt;
      return Value(std::move(text));
    }
    if (s_[at_] == '[') {
      ++at_;
      std::vector<std::string> list;
      if (Take(']')) return Value(std::move(list));
      do {
        std::string text;
        if (list.size() == kMaxTexts || !ReadString(text)) return std::nullopt;
        list.push_back(std::move(text));
      } while (Take(','));
      if (!Take(']')) return std::nullopt;
      return Value(std::move(list));
    }
    bool negative = false;
    if (s_[at_] == '-') {
      negative = true;
      ++at_;
    }
    long long n = 0;
    std::size_t digits = 0;
    // Nine digits at most, so n cannot overflow, even where long is 32 bits.
    while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9' && digits < 9) {
      n = n * 10 + (s_[at_++] - '0');
      ++digits;
    }
    // A tenth digit refuses the number instead of truncating it. A fraction such as 1.5 gets past
    // here as 1, and then the caller fails on the point, which is neither a comma nor a closing
    // brace.
    if (digits == 0 || (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9')) return std::nullopt;
    return Value(negative ? -n : n);
  }

  // Code points take one to four bytes, the lead byte holding the top bits and each later byte six
  // more. For example, 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC. Surrogates must be ruled
  // out before the call.
  static void PutUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | code >> 12);
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | code >> 18);
      out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  bool Hex4(unsigned& code) {
    if (s_.size() - at_ < 4) return false;
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = s_[at_++];
      code <<= 4;
      if (c >= '0' && c <= '9') {
        code |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        code |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        code |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }

  // Appends the decoded text to out, which may hold a partial text when the result is false. Bare
  // control characters and unknown escapes are refused; bytes from 0x80 up are copied without a
  // check of their UTF-8.
  bool ReadString(std::string& out) {
    if (!Take('"')) return false;
    while (at_ < s_.size()) {
      const char c = s_[at_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= s_.size()) return false;
      const char e = s_[at_++];
      switch (e) {
        case '"': case '\\': case '/': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned code = 0;
          if (!Hex4(code)) return false;
          if (code >= 0xD800 && code < 0xDC00) {
            unsigned low = 0;
            if (s_.substr(at_, 2) != "\\u") return false;
            at_ += 2;
            if (!Hex4(low) || low < 0xDC00 || low >= 0xE000) return false;
            // A high surrogate gives the upper ten bits and the low one the rest: D83D with DE00
            // is 0x10000 + 0xF400 + 0x200 = 0x1F600. Either half alone is refused.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xDC00 && code < 0xE000) {
            return false;
          }
          PutUtf8(out, code);
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  std::string_view s_;
  std::size_t at_ = 0;
};

// Null both when the key is absent and when its value has another type; callers treat the two
// alike. The pointer is into the object, which must outlive it.
const std::string* Text(const Object& o, std::string_view key) {
  const auto it = o.find(key);
  return it == o.end() ? nullptr : std::get_if<std::string>(&it->second);
}

const long long* Number(const Object& o, std::string_view key) {
  const auto it = o.find(key);
  return it == o.end() ? nullptr : std::get_if<long long>(&it->second);
}

std::string Quoted(std::string_view text) { return "\"" + pc::JsonEscape(text) + "\""; }

}  // namespace

// The body stays open while fields are added, so each return closes two braces, the body's and the
// outer one. A missing type, kind or name refuses the line, as does a page's text that is not a
// list; a hint or value of the wrong type is merely left out.
std::optional<std::string> ControlMessage(std::string_view line) {
  const std::optional<Object> object = Reader(line).ReadObject();
  if (!object) return std::nullopt;
  const std::string* type = Text(*object, "t");
  const std::string* kind = Text(*object, "kind");
  const std::string* name = Text(*object, "name");
  if (type == nullptr || kind == nullptr || name == nullptr) return std::nullopt;
  std::string body = "{\"kind\":" + Quoted(*kind) + ",\"name\":" + Quoted(*name);
  if (*type == "page") {
    if (const auto it = object->find("text"); it != object->end()) {
      const auto* rows = std::get_if<std::vector<std::string>>(&it->second);
      if (rows == nullptr) return std::nullopt;
      body += ",\"text\":[";
      for (std::size_t i = 0; i < rows->size(); ++i) body += (i == 0 ? "" : ",") + Quoted((*rows)[i]);
      body += "]";
    }
    if (const std::string* hint = Text(*object, "hint")) body += ",\"hint\":" + Quoted(*hint);
    return "{\"page\":" + body + "}}";
  }
  if (*type == "focus") {
    // All four numbers are required for a focus, and they are written in this order whatever order
    // the line had.
    for (const char* key : {"index", "count", "row", "col"}) {
      const long long* n = Number(*object, key);
      if (n == nullptr) return std::nullopt;
      body += ",\"" + std::string(key) + "\":" + std::to_string(*n);
    }
    if (const std::string* value = Text(*object, "value")) body += ",\"value\":" + Quoted(*value);
    return "{\"focus\":" + body + "}}";
  }
  return std::nullopt;
}

// On success the caller owns both descriptors; on failure neither argument is changed and error
// says why.
bool Announcements::MakeChannel(int& ours, int& theirs, std::string& error) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    error = std::string("no socket for the side channel: ") + std::strerror(errno);
    return false;
  }
  // Ours only reads, the program's only writes.
  shutdown(pair[0], SHUT_WR);
  shutdown(pair[1], SHUT_RD);
  ours = pair[0];
  theirs = pair[1];
  return true;
}

// The stream takes over the descriptor and closes it. The buffer's limit is what makes a line
// without an end fail instead of growing.
Announcements::Announcements(asio::io_context& io, int ours, Deliver deliver)
    : socket_(io, ours), buffer_(kMaxLine), deliver_(std::move(deliver)) {}

void Announcements::Start() { Read(); }

// Closing ends a read that is still waiting. The flag covers one that has already completed, or a
// next line already in the buffer, which could be read without touching the socket.
void Announcements::Stop() {
  stopped_ = true;
  boost::system::error_code ignored;
  socket_.close(ignored);
}

std::vector<std::string> Announcements::Current() const {
  std::vector<std::string> now;
  if (!page_.empty()) now.push_back(page_);
  if (!focus_.empty()) now.push_back(focus_);
  return now;
}

// Needs the object to be held by a shared_ptr, since the handler keeps it alive while a read is
// pending. Only one read is under way at a time.
void Announcements::Read() {
  asio::async_read_until(socket_, buffer_, '\n',
                         [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
                           // An end, an error or a line too long: the program has stopped telling.
                           if (ec || self->stopped_) return;
                           // n counts the newline, which is left off. One read may bring in
                           // several lines, so only n bytes are consumed and the rest serves the
                           // next call.
                           std::string line(asio::buffers_begin(self->buffer_.data()),
                                            asio::buffers_begin(self->buffer_.data()) + static_cast<std::ptrdiff_t>(n - 1));
                           self->buffer_.consume(n);
                           self->Heard(line);
                           self->Read();
                         });
}

void Announcements::Heard(const std::string& line) {
  // A version of the lines this server does not know would be misread: no more of them.
  if (line.rfind("{\"v\":", 0) == 0 && line != pc::kSideChannelHello) {
    Stop();
    return;
  }
  std::optional<std::string> message = ControlMessage(line);
  if (!message) return;
  (message->rfind("{\"page\"", 0) == 0 ? page_ : focus_) = *message;
  // Stored first, so Current already includes this message if the callback asks for it.
  if (deliver_) deliver_(*message);
}

}  // namespace serve
