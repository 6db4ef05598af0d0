#!/usr/bin/env python3
"""Load of the concurrency benchmark: requests the kiosk must hold, and idle connections.

  hold.py --port P --held N --idle M --path PATH --body JSON

Opens N connections that each POST the body to PATH and wait for the answer, and M connections
that send nothing. Prints "hold: open N held M idle" once every connection is open, then
"hold: answered" or "hold: closed" for each held request that ends. Runs until it is killed.
"""

import argparse
import asyncio

OPENING_AT_ONCE = 100  # keeps the listen backlog from overflowing


async def open_connection(port, limit):
    async with limit:
        return await asyncio.open_connection("127.0.0.1", port)


async def held(port, limit, request):
    reader, writer = await open_connection(port, limit)
    writer.write(request)
    await writer.drain()
    return reader, writer


async def wait_answer(reader):
    answer = await reader.read(1)
    print("hold: answered" if answer else "hold: closed", flush=True)


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--held", type=int, required=True)
    parser.add_argument("--idle", type=int, required=True)
    parser.add_argument("--path", required=True)
    parser.add_argument("--body", required=True)
    args = parser.parse_args()

    body = args.body.encode()
    head = (f"POST {args.path} HTTP/1.1\r\nHost: 127.0.0.1:{args.port}\r\n"
            f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n\r\n")
    request = head.encode() + body
    limit = asyncio.Semaphore(OPENING_AT_ONCE)
    holding = await asyncio.gather(*(held(args.port, limit, request) for _ in range(args.held)))
    idle = await asyncio.gather(*(open_connection(args.port, limit) for _ in range(args.idle)))
    print(f"hold: open {len(holding)} held {len(idle)} idle", flush=True)
    await asyncio.gather(*(wait_answer(reader) for reader, _ in holding))
    await asyncio.Event().wait()


if __name__ == "__main__":
    asyncio.run(main())
