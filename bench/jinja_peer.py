#!/usr/bin/python3
"""The Jinja2 peer of the render benchmark: our page templates, turned into Jinja2 syntax,
rendered with the same context and the same page texts.

  jinja_peer.py render --web DIR --context FILE --served FILE NAME   one rendering on standard output
  jinja_peer.py loop   --web DIR --context FILE --served FILE --seconds S NAME
        renders in a loop; prints "render-result renders=N seconds=S per_second=R bytes=B"
  jinja_peer.py serve  --web DIR --context FILE --served FILE --port P NAME
        answers every GET with a rendering (HTTP/1.1, keep-alive, a thread per connection)

--served names the requests the kiosk answers, one "METHOD PATH" a line: what the `served` filter
tells a page, which the kiosk learns from its route table.

The loop keeps the templates in memory and, like our engine, checks the text on every render
(DictLoader with auto_reload); the server reads them from disk and checks their times on every
render (FileSystemLoader with auto_reload). Uses Debian's python3-jinja2, hence /usr/bin/python3.
"""

import argparse
import http.server
import json
import pathlib
import re
import sys
import tempfile
import time

import jinja2
import markupsafe

LOCALES = ("en-US", "mn-MN", "kr-KR", "ch-CH")
DEFAULT_LOCALE = "en-US"

FORLOOP = {
    "forloop.counter0": "loop.index0",
    "forloop.counter": "loop.index",
    "forloop.revcounter0": "loop.revindex0",
    "forloop.revcounter": "loop.revindex",
    "forloop.first": "loop.first",
    "forloop.last": "loop.last",
}

FILTER_WITH_ARG = re.compile(r"""\|\s*(\w+)\s*:\s*("[^"]*"|'[^']*'|[\w.\-]+)""")
TAG = re.compile(r"{%-?\s*(.*?)\s*-?%}", re.S)
COMMENT = re.compile(r"{%-?\s*comment\s*-?%}.*?{%-?\s*endcomment\s*-?%}", re.S)
ASSIGNMENTS = re.compile(r"""(\w+)=("[^"]*"|'[^']*'|\S+)""")


def django_expression(text):
    """Filters with an argument ("x|default:'a'") become calls; the rest reads the same."""

    def call(match):
        name, arg = match.groups()
        # Django's default replaces every false value, Jinja2's only an undefined one.
        return f"|{name}({arg}, true)" if name == "default" else f"|{name}({arg})"

    text = FILTER_WITH_ARG.sub(call, text)
    text = text.replace("block.super", "super()")
    for django, jinja in FORLOOP.items():
        text = text.replace(django, jinja)
    if "forloop." in text:
        raise ValueError(f"no Jinja2 form for {text!r}")
    return text


def assignments(text):
    pairs = ASSIGNMENTS.findall(text)
    return ", ".join(f"{name}={django_expression(value)}" for name, value in pairs)


def translate_tag(match):
    body = match.group(1)
    word, _, rest = body.partition(" ")
    if word == "empty":
        return "{% else %}"
    if word == "autoescape":
        return "{% autoescape " + ("true" if rest.strip() == "on" else "false") + " %}"
    if word == "for" and rest.rstrip().endswith(" reversed"):
        return "{% for " + django_expression(rest.rstrip()[: -len(" reversed")]) + "|reverse %}"
    if word == "include" and " with " in rest:
        name, _, values = rest.partition(" with ")
        return "{% with " + assignments(values) + " %}{% include " + name + " %}{% endwith %}"
    if word == "with":
        old_form = re.fullmatch(r"(\S+)\s+as\s+(\w+)", rest.strip())
        if old_form:
            values = f"{old_form[2]}={django_expression(old_form[1])}"
        else:
            values = assignments(rest)
        return "{% with " + values + " %}"
    if word in ("url", "load", "csrf_token", "cycle", "ifchanged", "spaceless", "now"):
        raise ValueError(f"no Jinja2 form for the tag {word!r}")
    return "{% " + django_expression(body) + " %}"


def translate(text):
    """Our Django-style template text in Jinja2 syntax."""
    text = COMMENT.sub("", text)
    text = TAG.sub(translate_tag, text)
    return re.sub(r"{{(.*?)}}", lambda m: "{{" + django_expression(m.group(1)) + "}}", text,
                  flags=re.S)


def read_locales(web):
    """Every language's texts: "key = text" per line, the last of a repeated key winning."""
    languages = {}
    for code in LOCALES:
        path = web / "locales" / code / f"locale_{code}.ini"
        texts = {}
        for line in path.read_text(encoding="utf-8").splitlines():
            key, equals, value = line.partition("=")
            if equals and key.strip():
                texts[key.strip()] = value.strip()
        languages[code] = texts
    return languages


def make_filters(languages, static_version, served_requests):
    # The kiosk starts in English and nothing here changes the language; an argument names another.
    english = languages[DEFAULT_LOCALE]

    def trans(key, locale=None):
        if not isinstance(key, str):
            return ""
        texts = languages.get(locale, {}) if isinstance(locale, str) and locale else english
        return texts.get(key) or english.get(key, "")

    def static(path):
        return f"{path}?v={static_version}" if static_version else path

    def intcomma(value):
        return f"{int(value):,}"

    def floatformat(value, places=-1):
        places = int(places)
        number = float(value)
        if places < 0 and number == int(number):
            return str(int(number))
        return f"{number:.{abs(places)}f}"

    def add(value, other):
        try:
            return int(value) + int(other)
        except (TypeError, ValueError):
            return f"{value}{other}"

    def served(path, method="GET"):
        return f"{method} {path}" in served_requests

    def escapejs(value):
        text = json.dumps(str(value))[1:-1]
        return markupsafe.Markup(text.replace("<", "\\u003C").replace(">", "\\u003E"))

    return {"trans": trans, "static": static, "intcomma": intcomma, "floatformat": floatformat, "add": add,
            "escapejs": escapejs, "served": served}


def translated_templates(web):
    """Every template that has a Jinja2 form, by name; the others are named on standard error
    (rendering one of them then fails as a missing template)."""
    root = web / "templates"
    templates = {}
    for path in sorted(root.rglob("*")):
        if path.is_file():
            name = path.relative_to(root).as_posix()
            try:
                templates[name] = translate(path.read_text(encoding="utf-8"))
            except ValueError as e:
                print(f"jinja_peer: {name} left out: {e}", file=sys.stderr)
    return templates


def make_environment(loader, web, static_version, served_requests):
    env = jinja2.Environment(loader=loader, autoescape=True, auto_reload=True,
                             keep_trailing_newline=True,
                             finalize=lambda value: "" if value is None else value)
    env.filters.update(make_filters(read_locales(web), static_version, served_requests))
    return env


def loop(env, name, context, seconds):
    env.get_template(name).render(context)  # parses and caches; not timed
    renders, start = 0, time.perf_counter()
    end = start + seconds
    while True:
        page = env.get_template(name).render(context)
        renders += 1
        now = time.perf_counter()
        if now >= end:
            break
    elapsed = now - start
    print(f"render-result renders={renders} seconds={elapsed:.3f} "
          f"per_second={renders / elapsed:.1f} bytes={len(page.encode())}")


def serve(env, name, context, port):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            body = env.get_template(name).render(context).encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=UTF-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    server.request_queue_size = 1024
    server.serve_forever()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=("render", "loop", "serve"))
    parser.add_argument("--web", type=pathlib.Path, required=True)
    parser.add_argument("--context", type=pathlib.Path, required=True)
    parser.add_argument("--served", type=pathlib.Path, required=True)
    parser.add_argument("--seconds", type=float, default=5)
    parser.add_argument("--port", type=int, default=0)
    # The version the kiosk links its static files with (the `static` filter).
    parser.add_argument("--static-version", default="")
    parser.add_argument("name")
    args = parser.parse_args()
    context = json.loads(args.context.read_text(encoding="utf-8"))
    served_requests = set(args.served.read_text(encoding="utf-8").splitlines())
    templates = translated_templates(args.web)
    if args.mode == "serve":
        with tempfile.TemporaryDirectory(prefix="zk-jinja-") as folder:
            for name, text in templates.items():
                path = pathlib.Path(folder, name)
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_text(text, encoding="utf-8")
            env = make_environment(jinja2.FileSystemLoader(folder), args.web,
                                   args.static_version, served_requests)
            serve(env, args.name, context, args.port)
        return
    env = make_environment(jinja2.DictLoader(templates), args.web, args.static_version,
                           served_requests)
    if args.mode == "render":
        sys.stdout.write(env.get_template(args.name).render(context))
    else:
        loop(env, args.name, context, args.seconds)


if __name__ == "__main__":
    main()
