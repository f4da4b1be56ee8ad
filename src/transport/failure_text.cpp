/*
 * Turns the facts of a failed transfer into one message. A recorded TLS reason comes first, then a
 * wording chosen by libcurl's code, and libcurl's own text when neither applies. `urlError` puts
 * the operation and URL in front of such a reason.
 */
#include "transport/failure_text.h"

#include <curl/curl.h>

#include <cctype>
#include <cstring>

#include "base/strings.h"

namespace veze::transport {
namespace {

// Lowers the first letter only: "Connection refused" becomes "connection refused".
std::string errnoText(int code) {
  std::string text = std::strerror(code);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// The overall deadline is tested first; a nonzero status then means the headers had arrived and
// the body was being read. Otherwise the connect limit ran out, before or after TCP was up.
std::string timeoutText(const TransportFacts& facts) {
  if (facts.deadlinePassed) {
    return facts.status != 0
               ? "context deadline exceeded (Client.Timeout or context cancellation while reading body)"
               : "context deadline exceeded (Client.Timeout exceeded while awaiting headers)";
  }
  if (!facts.tcpConnected) return "dial tcp " + facts.dialAddress + ": i/o timeout";
  return "net/http: TLS handshake timeout";
}

}  // namespace

std::string describeFailure(const TransportFacts& facts) {
  if (!facts.tlsReason.empty()) return facts.tlsReason;
  switch (facts.curlCode) {
    case CURLE_COULDNT_CONNECT:
      if (facts.osErrno != 0)
        return "dial tcp " + facts.dialAddress + ": connect: " + errnoText(facts.osErrno);
      break;
    case CURLE_COULDNT_RESOLVE_HOST:
      return "dial tcp: lookup " + facts.hostname + ": no such host";
    case CURLE_OPERATION_TIMEDOUT:
      return timeoutText(facts);
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_FAIL_REWIND:  // a reused connection died unanswered; the body is not sent twice
      return "EOF";
    case CURLE_PARTIAL_FILE:
      return "unexpected EOF";
    case CURLE_SSL_CONNECT_ERROR:
      // This code covers other TLS failures too, so only the text tells that the peer hung up.
      if (facts.curlText.find("SSL_ERROR_SYSCALL") != std::string::npos ||
          facts.curlText.find("unexpected eof") != std::string::npos) {
        return "EOF";
      }
      break;
    default:
      break;
  }
  return facts.curlText;
}

std::string urlErrorOp(std::string_view method) {
  // Keeps `op[0]` below from touching an empty string.
  if (method.empty()) return "";
  std::string op = toLowerAscii(method);
  op[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(op[0])));
  return op;
}

std::string urlError(std::string_view method, std::string_view url, std::string_view reason) {
  return urlErrorOp(method) + " " + quoteGo(url) + ": " + std::string(reason);
}

}  // namespace veze::transport
