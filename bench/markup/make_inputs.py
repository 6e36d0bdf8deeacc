#!/usr/bin/env python3
"""Writes the XML inputs of the markup benchmarks, the same bytes on every run.

  make_inputs.py OUTPUT_FOLDER [MEGABYTES]

realistic.xml  a catalogue of records nested 3 to 6 deep, with attributes,
               entity and character references, CDATA sections, comments and
               CRLF line breaks
tiny.xml       very many tiny elements under one root, no white space between
               them

Each file is a little over MEGABYTES (40 by default). The generator draws from
one random generator with a fixed seed, so the files are reproducible.
"""

import os
import random
import sys

SEED = 20240517

WORDS = (
    "alpha beta gamma delta river stone paper window garden silver market "
    "orbit signal harbor lantern meadow copper violet thunder pocket mirror "
    "engine canvas summit ribbon cotton marble falcon velvet"
).split()
NAMES = "Ada Brook Carmen Dmitri Elena Farid Greta Hiro Ines Jonas Kemal Lena".split()
KINDS = ("book", "article", "report", "thesis", "manual")
ROLES = ("author", "editor", "translator")
CRLF = "\r\n"


def sentence(rng, lo, hi):
    words = [rng.choice(WORDS) for _ in range(rng.randint(lo, hi))]
    # Entity and character references, and markup characters escaped.
    for _ in range(rng.randint(0, 2)):
        words.insert(rng.randrange(len(words) + 1),
                     rng.choice(("&amp;", "&lt;", "&gt;", "&quot;", "&#169;", "&#x20AC;", "&apos;")))
    return " ".join(words)


def record(rng, n):
    out = []
    w = out.append
    w('  <record id="r%07d" kind="%s" updated="2023-%02d-%02d" lang="en">%s'
      % (n, rng.choice(KINDS), rng.randint(1, 12), rng.randint(1, 28), CRLF))
    w('    <title>%s</title>%s' % (sentence(rng, 3, 8), CRLF))
    w('    <authors>' + CRLF)
    for _ in range(rng.randint(1, 3)):
        first, last = rng.choice(NAMES), rng.choice(NAMES)
        w('      <person role="%s">%s' % (rng.choice(ROLES), CRLF))
        w('        <name first="%s" last="%s"/>%s' % (first, last, CRLF))
        w('        <email>%s.%s@example.org</email>%s' % (first.lower(), last.lower(), CRLF))
        w('      </person>' + CRLF)
    w('    </authors>' + CRLF)
    w('    <price currency="%s">%d.%02d</price>%s'
      % (rng.choice(("EUR", "USD", "GBP")), rng.randint(1, 200), rng.randint(0, 99), CRLF))
    if rng.random() < 0.5:
        w('    <!-- %s -->%s' % (sentence(rng, 2, 6).replace("--", "- -"), CRLF))
    if rng.random() < 0.4:
        w('    <notes><![CDATA[%s <raw> & unescaped ]]></notes>%s' % (sentence(rng, 3, 10), CRLF))
    for s in range(rng.randint(1, 3)):
        w('    <section n="%d">%s' % (s + 1, CRLF))
        for _ in range(rng.randint(1, 3)):
            w('      <para>%s <em class="k">%s</em> %s</para>%s'
              % (sentence(rng, 4, 14), rng.choice(WORDS), sentence(rng, 2, 8), CRLF))
        if rng.random() < 0.5:
            w('      <figure src="fig%d.png" width="%d" height="%d">%s'
              % (rng.randint(1, 999), rng.randint(10, 900), rng.randint(10, 900), CRLF))
            w('        <caption>%s<ref target="r%07d"/></caption>%s'
              % (sentence(rng, 2, 6), rng.randint(0, n + 1), CRLF))
            w('      </figure>' + CRLF)
        w('    </section>' + CRLF)
    w('  </record>' + CRLF)
    return "".join(out)


def realistic(rng, size):
    parts = ['<?xml version="1.0" encoding="UTF-8"?>' + CRLF,
             '<!-- generated catalogue for parser benchmarks -->' + CRLF,
             '<catalog version="3" xmlns:x="urn:example:x">' + CRLF]
    total = sum(len(p) for p in parts)
    n = 0
    while total < size:
        part = record(rng, n)
        parts.append(part)
        total += len(part)
        n += 1
    parts.append('</catalog>' + CRLF)
    return "".join(parts)


def tiny(rng, size):
    shapes = ('<e/>', '<e k="%d"/>', '<e>%d</e>', '<f><e/></f>', '<e><g/>%d</e>', '<h k="%d"/>')
    parts = ['<d>']
    total = 3
    while total < size:
        chunk = []
        for _ in range(4096):
            shape = rng.choice(shapes)
            chunk.append(shape % rng.randint(0, 99) if "%d" in shape else shape)
        part = "".join(chunk)
        parts.append(part)
        total += len(part)
    parts.append('</d>')
    return "".join(parts)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    size = int(float(sys.argv[2]) * 1000 * 1000) if len(sys.argv) > 2 else 40 * 1000 * 1000
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(SEED)
    for name, make in (("realistic.xml", realistic), ("tiny.xml", tiny)):
        text = make(rng, size).encode("utf-8")
        with open(os.path.join(folder, name), "wb") as f:
            f.write(text)
        print("%s: %d bytes" % (name, len(text)))


if __name__ == "__main__":
    main()
