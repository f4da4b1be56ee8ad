/*
 * Carries one tool call to its provider and the answer back. handleProviderCall copies and parses
 * the request, opens the upstream call and waits for the answer's head; failures up to there
 * become plain error answers. A streamed answer is then handed to a StreamRelay, which the library
 * runs after the handler has returned, while any other answer is first read whole. Both ways end
 * in finishCall, which raises the counter and reports usage from a background task. Upstream waits
 * are given a toolGone check, so that they can end when the tool hangs up.
 */
#include "proxy/relay.h"

#include <fmt/format.h>
#include <httplib.h>

#include <array>
#include <cstdio>

#include "base/strings.h"
#include "proxy/line_splitter.h"
#include "proxy/tool_connection.h"
#include "proxy/upstream_client.h"

namespace veze::proxy {
namespace {

// The session id given for every call, so all calls of one tool ask the mapper for the same key.
constexpr std::string_view kGenericSessionId = "generic";
constexpr std::string_view kDataPrefix = "data: ";

// Entries the HTTP library adds to a request's headers that no client sent.
constexpr std::array<std::string_view, 5> kServerSideEntries = {"Host", "REMOTE_ADDR", "REMOTE_PORT",
                                                                "LOCAL_ADDR", "LOCAL_PORT"};
// Headers of an answer that describe its framing on the provider's
// connection, which the proxy frames anew for the tool.
constexpr std::array<std::string_view, 8> kFramingHeaders = {
    "connection", "keep-alive", "proxy-connection", "transfer-encoding", "content-length",
    "upgrade",    "te",         "trailer"};

bool isServerSideEntry(std::string_view name) {
  return std::ranges::any_of(kServerSideEntries,
                             [&](std::string_view entry) { return equalsIgnoreCaseAscii(entry, name); });
}

bool isFramingHeader(std::string_view name) {
  return std::ranges::find(kFramingHeaders, toLowerAscii(name)) != kFramingHeaders.end();
}

HeaderMap copyRequestHeaders(const httplib::Request& request) {
  HeaderMap headers;
  for (const auto& [name, value] : request.headers) {
    if (!isServerSideEntry(name)) addHeader(headers, name, value);
  }
  return headers;
}

// The library would compress answers for a tool that accepts gzip; a relayed
// answer must reach the tool exactly as the provider sent it. The header was
// copied for the provider before this.
void keepAnswersUncompressed(const httplib::Request& request) {
  const_cast<httplib::Request&>(request).headers.erase("Accept-Encoding");
}

void copyAnswerHead(const UpstreamHead& head, httplib::Response& response, bool keepContentType) {
  response.status = static_cast<int>(head.status);
  for (const auto& [name, value] : head.headers) {
    if (isFramingHeader(name)) continue;
    // The content provider setters add this header themselves, and the library's headers are a
    // multimap, so copying it too would send it twice.
    if (!keepContentType && equalsIgnoreCaseAscii(name, "Content-Type")) continue;
    response.headers.emplace(canonicalHeaderKey(name), value);
  }
}

std::string contentTypeOf(const UpstreamHead& head) {
  for (const auto& [name, value] : head.headers) {
    if (equalsIgnoreCaseAscii(name, "Content-Type")) return value;
  }
  return "";
}

void logLine(const std::string& line) { std::fputs(line.c_str(), stderr); }

// An empty body stays a plain one: the library would close the connection
// after an empty provided body.
void answerWhole(httplib::Response& response, const UpstreamHead& head, std::string body) {
  if (body.empty()) return copyAnswerHead(head, response, true);
  const std::string contentType = contentTypeOf(head);
  copyAnswerHead(head, response, false);
  // The library asks for the bytes after this function has returned, and its callback must be
  // copyable, so the body goes into shared ownership.
  auto shared = std::make_shared<const std::string>(std::move(body));
  response.set_content_provider(shared->size(), contentType,
                                [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                  return sink.write(shared->data() + offset, length);
                                });
  // The setter above adds the header even when the type is empty; without this the tool would see
  // one the provider never sent.
  if (contentType.empty()) response.headers.erase("Content-Type");
}

// Steps after the provider's answer, run before the tool has all of it, so
// that the count is in the file once the tool holds the answer: count the
// call, then name the tool and session and report the usage from a task of
// its own that the call does not wait for.
void finishCall(const Provider& provider, const std::shared_ptr<CallContext>& context,
                const ProxiedRequest& call, const TokenCounts& counts) {
  context->counter.increment();
  // Fixed before the task starts, so time spent waiting to run counts against it.
  const auto deadline = std::chrono::steady_clock::now() + kReportDeadline;
  // The task may outlive the request, so it takes copies and a shared context; provider alone goes
  // by reference, being a static object.
  context->reports.run(
      [&provider, context, tool = detectClientTool(call.header), model = call.model, counts, deadline] {
        TelemetryTurn turn = buildTelemetryTurn(model, provider.name, tool, counts.input, counts.output,
                                                counts.thinking, counts.cacheRead);
        turn.uuid = context->sessionMapper->GetOrMint(tool, kGenericSessionId);
        if (auto sent = emitProxyTelemetry(deadline, turn, context->reporter); !sent) {
          logLine(fmt::format("proxy: telemetry emit failed: {}\n", sent.error().message()));
        }
      });
}

// One streamed answer, relayed line by line as the provider sends it.
class StreamRelay {
 public:
  StreamRelay(const Provider& provider, std::shared_ptr<CallContext> context, ProxiedRequest call,
              std::unique_ptr<UpstreamCall> upstream, ToolConnection tool)
      : provider_(provider),
        context_(std::move(context)),
        call_(std::move(call)),
        upstream_(std::move(upstream)),
        tool_(tool),
        usage_(provider.newStreamUsage()) {}

  // Runs the whole relay; false when the tool went away.
  bool run(httplib::DataSink& sink) {
    bool toolThere = true;
    const Status relayed = relay(sink, toolThere);
    // Stays all zero when the relay fails; the call is still counted and reported.
    TokenCounts counts;
    if (relayed) {
      counts = usage_->counts();
    } else {
      logLine(
          fmt::format("proxy: failed to handle {} stream: {}\n", provider_.label, relayed.error().message()));
    }
    upstream_.reset();  // an unfinished provider call is cancelled here
    finishCall(provider_, context_, call_, counts);
    // Counting comes first, because done lets the tool see the end of the answer. With the tool
    // gone there is nobody to finish for, and the false return makes the library drop the
    // connection.
    if (toolThere) sink.done();
    return toolThere;
  }

 private:
  Status relay(httplib::DataSink& sink, bool& toolThere) {
    const auto wrapError = [&](const Error& error) {
      return error.wrap(fmt::format("error reading {} stream", provider_.label));
    };
    // Sends the line on before looking at it, with a bare line feed, so a CRLF line leaves one
    // byte shorter and a last line gains the feed it lacked. False ends the relay for one of two
    // reasons, a failed write or inspect asking to stop; toolThere tells them apart.
    const auto onLine = [&](std::string_view line) {
      std::string out;
      out.reserve(line.size() + 1);
      out.append(line).push_back('\n');
      if (!sink.write(out.data(), out.size())) {
        toolThere = false;
        return false;
      }
      // Blank lines and lines such as "event: ping" pass through uninspected; from "data: {}" the
      // six prefix bytes go and inspect gets "{}".
      if (!startsWith(line, kDataPrefix)) return true;
      return usage_->inspect(line.substr(kDataPrefix.size()));
    };
    const Cancelled toolGone = [&] { return !sink.is_writable() || tool_.gone(); };
    std::string bytes;
    for (;;) {
      // read adds to its buffer, as the whole-answer loop in handleProviderCall relies on; without
      // this, old bytes would be split and sent again.
      bytes.clear();
      auto more = upstream_->read(bytes, toolGone);
      if (!more) {
        // A cancelled read and a broken provider connection both end here, so the tool is checked
        // once more to tell which it was.
        if (toolGone()) toolThere = false;
        return fail(wrapError(more.error()));
      }
      if (!*more) break;
      auto go = lines_.feed(bytes, onLine);
      if (!go) return fail(wrapError(go.error()));
      // Stopped by inspect, the relay is a success and its counts stand; stopped by a failed
      // write, it is an error.
      if (!*go) return toolThere ? Status{} : fail(wrapError(Error("context canceled")));
    }
    if (auto last = lines_.finish(onLine); !last) return fail(wrapError(last.error()));
    return toolThere ? Status{} : fail(wrapError(Error("context canceled")));
  }

  const Provider& provider_;
  std::shared_ptr<CallContext> context_;
  ProxiedRequest call_;
  std::unique_ptr<UpstreamCall> upstream_;
  ToolConnection tool_;
  std::unique_ptr<StreamUsage> usage_;
  LineSplitter lines_;
};

}  // namespace

void answerPlain(httplib::Response& response, int status, std::string_view message) {
  response.status = status;
  response.set_header("X-Content-Type-Options", "nosniff");
  response.set_content(std::string(message) + "\n", "text/plain; charset=utf-8");
}

void handleProviderCall(const Provider& provider, const std::shared_ptr<CallContext>& context,
                        const httplib::Request& request, httplib::Response& response) {
  ProxiedRequest call{.provider = std::string(provider.name),
                      .method = request.method,
                      .requestUri = request.target,
                      .header = copyRequestHeaders(request),
                      .body = {},
                      .model = {},
                      .stream = false};
  keepAnswersUncompressed(request);
  if (request.method != "POST") return answerPlain(response, 405, "method not allowed");
  call.body = request.body;

  if (auto parsed = provider.parseRequest(call); !parsed) {
    return answerPlain(response, 400, "invalid request: " + parsed.error().message());
  }
  auto outgoing = buildUpstreamRequest(call, provider.baseUrl());
  if (!outgoing) {
    return answerPlain(response, 500, "failed to build upstream request: " + outgoing.error().message());
  }
  ToolConnection tool(request);
  const Cancelled toolGone = [&] { return tool.gone(); };
  auto upstream = std::make_unique<UpstreamCall>(*outgoing);
  auto head = upstream->head(toolGone);
  // Nothing has been sent to the tool yet, so a failure can still become a proper 502; once a
  // stream runs, it can only be logged.
  if (!head) return answerPlain(response, 502, "upstream error: " + head.error().message());

  if (call.stream) {
    const std::string contentType = contentTypeOf(*head);
    copyAnswerHead(*head, response, false);
    // Owns the call and the upstream from here on, since the library runs it later; one run relays
    // the whole answer.
    auto relay = std::make_shared<StreamRelay>(provider, context, std::move(call), std::move(upstream), tool);
    response.set_chunked_content_provider(
        contentType, [relay](std::size_t, httplib::DataSink& sink) { return relay->run(sink); });
    if (contentType.empty()) response.headers.erase("Content-Type");
    return;
  }

  std::string body;
  for (;;) {
    // The body gathers over the rounds; a failure midway drops what came and answers 502 instead
    // of passing on a cut answer.
    auto more = upstream->read(body, toolGone);
    if (!more) return answerPlain(response, 502, "failed to read response");
    if (!*more) break;
  }
  upstream.reset();
  auto counts = provider.parseResponse(body);
  // Only logged: the tool still gets the answer as it came. An error answer without usage, a 401
  // say, lands here and is counted with zero tokens.
  if (!counts) {
    logLine(fmt::format("proxy: failed to parse {} response tokens: {}\n", provider.label,
                        counts.error().message()));
  }
  finishCall(provider, context, call, counts.value_or(TokenCounts{}));
  answerWhole(response, *head, std::move(body));
}

}  // namespace veze::proxy
