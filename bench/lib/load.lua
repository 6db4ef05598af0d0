-- wrk script of every benchmark: sends the requests of a file in turn and reports one line.
--
-- Environment:
--   BENCH_REQUESTS  file of requests, one a line: METHOD <tab> PATH [<tab> BODY]; a body that
--                   starts with "{" is sent as JSON
--   BENCH_HEADERS   extra header lines ("Name: value"), sent with every request
--   BENCH_LIMIT     end the run after this many answers (run wrk with one thread then: the
--                   count is per thread)
--
-- done() prints
--   wrk-result requests=N errors=E seconds=S rps=R p50_us=X p99_us=Y mean_us=Z bytes=B
-- where errors counts connect, read, write and time-out failures and answers of 400 and above.

local function read_requests(path)
  local headers = {}
  for line in (os.getenv("BENCH_HEADERS") or ""):gmatch("[^\n]+") do
    local name, value = line:match("^([^:]+):%s*(.*)$")
    headers[name] = value
  end
  local requests = {}
  for line in io.lines(path) do
    local method, target, body = line:match("^([^\t]+)\t([^\t]+)\t?(.*)$")
    local these = { Host = wrk.headers.Host }
    for name, value in pairs(headers) do these[name] = value end
    if body == "" then
      body = nil
    else
      these["Content-Type"] = body:sub(1, 1) == "{" and "application/json"
          or "application/x-www-form-urlencoded"
    end
    requests[#requests + 1] = wrk.format(method, target, these, body)
  end
  assert(#requests > 0, path .. ": no requests")
  return requests
end

local requests
local next_request = 0

-- Runs after wrk has set the Host header that wrk.format copies into each request.
function init()
  requests = read_requests(assert(os.getenv("BENCH_REQUESTS"), "BENCH_REQUESTS not set"))
end

function request()
  next_request = next_request % #requests + 1
  return requests[next_request]
end

local limit = tonumber(os.getenv("BENCH_LIMIT") or "")
if limit then
  local answers = 0
  function response()
    answers = answers + 1
    if answers == limit then
      wrk.thread:stop()
      -- wrk's main thread waits out -d unless SIGINT ends the wait. system() ignores SIGINT
      -- until it returns, so the signal is sent a moment later.
      os.execute("(sleep 0.1; kill -INT $PPID) &")
    end
  end
end

function done(summary, latency)
  local e = summary.errors
  local seconds = summary.duration / 1e6
  io.write(string.format(
    "wrk-result requests=%d errors=%d seconds=%.3f rps=%.1f p50_us=%d p99_us=%d mean_us=%d"
      .. " bytes=%d\n",
    summary.requests, e.connect + e.read + e.write + e.status + e.timeout, seconds,
    summary.requests / seconds, latency:percentile(50), latency:percentile(99), latency.mean,
    summary.bytes))
end
