#!/usr/bin/env python3
"""Expected box geometry for PdfLayout.MatchesBrowserGeometry, computed by Chromium.

Every case is a box tree written once here. The script lays each tree out as HTML in headless
Chromium (display:flex on every box, border-box sizing, the numbers as CSS pixels, texts in
IBM Plex Sans) and prints the C++ table of cases, boxes and expected rectangles that goes
between the markers in layout_test.cpp:

    python3 engine/pdf/tests/tools/browser_geometry.py > /tmp/cases.inc
"""

import json
import pathlib
import subprocess
import sys
import tempfile

REPO = pathlib.Path(__file__).resolve().parents[4]
FONT = REPO / "web/node_modules/@expo-google-fonts/ibm-plex-sans/400Regular/IBMPlexSans_400Regular.ttf"
NBSP = "\u00a0"


# Style keys: dir="row", w/h (points or "N%"), grow (flex: N), gap, justify, align, alignSelf,
# m/my/mt/mr/mb/ml (points or "auto"), p/pb, border/bb (black), flexShrink, and for text fs
# (size), lh (line height), ta="right". Text style passes down the tree as in CSS.
def B(id, kids=(), **style):
    return dict(id=id, kids=list(kids), st=style)


def T(id, text, **style):
    return dict(id=id, kids=[], st=style, text=text)


CASES = {
 "column_margins_padding_border": B("root", [
    B("box", [B("a", h=50, m=5), B("b", h=30, w="50%"), B("c", h=20, w=100, alignSelf="center"),
              B("d", h=10, w=60, alignSelf="flex-end", mr=7)], p=10, border=2, mb=12),
    B("after", h=15, ml=30, mr=20)]),
 "row_percent_widths": B("root", [
    B("row", [B("c1", w="50%", h=10), B("c2", w="12%", h=10), B("c3", w="12%", h=10),
              B("c4", w="12%", h=10), B("c5", w="12%", h=10)], dir="row", pb=5, bb=1)]),
 "flex_one_with_gap": B("root", [
    B("row", [B("left", grow=1, h=30), B("right", grow=1, h=50)], dir="row", gap=20, mb=20)]),
 "grow_shares_after_fixed": B("root", [
    B("row", [B("fixed", w=100, h=10), B("one", grow=1, h=10), B("two", grow=2, h=10)], dir="row", p=8)]),
 "space_between_and_auto_margin": B("root", [
    B("spread", [B("l", w=100, h=20), B("r", w=50, h=30)], dir="row", justify="space-between",
      align="flex-start", mb=10),
    B("push", [B("bank", w=100, h=40, mt=10, p=10), B("qr", w=80, h=80, ml="auto")], dir="row",
      justify="space-between", mt=15)]),
 "align_items": B("root", [
    B("center", [B("c1", w=50, h=10), B("c2", w=50, h=40), B("c3", w=50, h=20)], dir="row", align="center"),
    B("end", [B("e1", w=50, h=10), B("e2", w=50, h=40)], dir="row", align="flex-end"),
    B("stretch", [B("s1", w=50), B("s2", w=50, h=40, my=3)], dir="row")]),
 "shrink_to_fit": B("root", [
    B("row", [B("a", w=300, h=10), B("b", w=300, h=10), B("c", w=100, h=10, flexShrink=0)], dir="row")]),
 "column_definite_height": B("root", [
    B("between", [B("t1", h=10), B("t2", h=10), B("t3", h=10)], h=100, justify="space-between"),
    B("centred", [B("m1", h=10, w=40)], h=50, justify="center", align="center"),
    B("grown", [B("g0", h=10), B("g1", grow=1), B("g2", h=10)], h=60)]),
 "percent_height_picture_box": B("root", [
    B("row", [B("qrbox", [B("qr", w="100%", h="100%")], w=80, h=80, ml="auto")], dir="row")]),
 "nested_header_band": B("root", [
    B("band", [B("bandrow", [
        B("leftpart", [B("title", w=120, h=34), B("number", w=150, h=15, mt=5)]),
        B("rightpart", [B("d1", w=140, h=15, mt=5), B("d2", w=100, h=15, mt=5), B("d3", w=130, h=15, mt=5)],
          align="flex-end")], dir="row", justify="space-between", align="center")],
      p=20, mb=30)]),
}

TEXT_CASES = {
 "table_rows_wrap": B("root", [
    B("header", [T("h1", "Description", w="50%"), T("h2", "Quantity", w="12%", ta="right"),
                 T("h3", "Unit Price", w="12%", ta="right"), T("h4", "VAT", w="12%", ta="right"),
                 T("h5", "Total", w="12%", ta="right")], dir="row", pb=5, mb=5, bb=1),
    B("row1", [T("r1c1", "Consulting services for the quarterly close of accounts and the payroll of twelve employees", w="50%"),
               T("r1c2", "2 h", w="12%", ta="right"), T("r1c3", "1" + NBSP + "234,50" + NBSP + "€", w="12%", ta="right"),
               T("r1c4", "23%", w="12%", ta="right"), T("r1c5", "2" + NBSP + "469,00" + NBSP + "€", w="12%", ta="right")],
      dir="row", pb=5, bb=1),
    B("row2", [T("r2c1", "Hosting", w="50%"), T("r2c2", "1 ks", w="12%", ta="right"),
               T("r2c3", "9,90" + NBSP + "€", w="12%", ta="right"), T("r2c4", "23%", w="12%", ta="right"),
               T("r2c5", "9,90" + NBSP + "€", w="12%", ta="right")], dir="row", pb=5, bb=1)],
    fs=10, lh=1.4),
 "header_shrink_to_fit": B("root", [
    B("top", [T("title", "FAKTÚRA", fs=24), B("right", [T("number", "Číslo faktúry: 2025-0042", fs=12, mb=5)], ta="right")],
      dir="row", justify="space-between", align="flex-start", mb=10)], lh=1.3),
 "parties_short_client": B("root", [
    B("parties", [B("company", [T("cname", "Tessmor s.r.o."), T("caddr", "Hlavná 12, 811 01 Bratislava")], grow=1),
                  B("client", [T("kname", "Odberateľ a.s."), T("kaddr", "Krátka 3")])], dir="row", gap=30)],
    fs=10, lh=1.4),
 "parties_long_client": B("root", [
    B("parties", [B("company", [T("cname", "Tessmor s.r.o."), T("caddr", "Hlavná 12, 811 01 Bratislava")], grow=1),
                  B("client", [T("kname", "Odberateľ a.s."),
                               T("kaddr", "Priemyselná zóna Juh, hala číslo sedem, vstup z bočnej ulice pri vrátnici, 917 01 Trnava")])],
      dir="row", gap=30)],
    fs=10, lh=1.4),
 "long_word_breaks": B("root", [
    B("cell", [T("word", "Supercalifragilisticexpialidocious-and-more-words-without-spaces Xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx")],
      w=120, p=4)], fs=10, lh=1.4),
}
CASES.update(TEXT_CASES)

# ---- HTML -------------------------------------------------------------------------------------

CSS_NAMES = {"w": "width", "h": "height", "gap": "gap", "justify": "justify-content",
             "align": "align-items", "alignSelf": "align-self", "m": "margin", "mt": "margin-top",
             "mr": "margin-right", "mb": "margin-bottom", "ml": "margin-left", "p": "padding",
             "pb": "padding-bottom", "flexShrink": "flex-shrink", "ta": "text-align",
             "lh": "line-height"}
UNITLESS = ("justify", "align", "alignSelf", "flexShrink", "ta", "lh")


def css(style, display):
    out = [f"display:{display}", "box-sizing:border-box", "position:relative",
           "flex-direction:" + ("row" if style.get("dir") == "row" else "column")]
    for key, value in style.items():
        if key in CSS_NAMES:
            text = value if key in UNITLESS or isinstance(value, str) else f"{value}px"
            out.append(f"{CSS_NAMES[key]}:{text}")
        elif key == "my":
            out += [f"margin-top:{value}px", f"margin-bottom:{value}px"]
        elif key == "grow":
            out.append(f"flex:{value} 1 0px")
        elif key == "border":
            out.append(f"border:{value}px solid black")
        elif key == "bb":
            out.append(f"border-bottom:{value}px solid black")
        elif key == "fs":
            out.append(f"font-size:{value}px")
    return ";".join(out)


def html(node, case):
    attrs = f'id="{case}__{node["id"]}"'
    if "text" in node:
        style = css(node["st"], "block") + ";white-space:pre-wrap;overflow-wrap:break-word"
        return f'<div {attrs} style="{style}">{node["text"]}</div>'
    kids = "".join(html(k, case) for k in node["kids"])
    return f'<div {attrs} style="{css(node["st"], "flex")}">{kids}</div>'


MEASURE = """<script>
function measure() {
  const out = {};
  for (const el of document.querySelectorAll('div[id]')) {
    const [c, id] = el.id.split('__');
    const root = document.getElementById(c + '__root').getBoundingClientRect();
    const r = el.getBoundingClientRect();
    (out[c] = out[c] || []).push([id, r.x - root.x, r.y - root.y, r.width, r.height]);
  }
  document.body.innerHTML = '<pre id="out">' + JSON.stringify(out) + '</pre>';
}
document.fonts.load('12px Plex').then(() => document.fonts.ready).then(measure);
</script>"""


def browser_boxes():
    body = "".join(f"<div>{html(dict(tree, st=dict(tree['st'], w=400)), name)}</div>"
                   for name, tree in CASES.items())
    page = (f'<!doctype html><html><head><meta charset="utf-8"><style>@font-face{{'
            f'font-family:Plex;src:url({FONT.as_uri()})}}</style></head>'
            f'<body style="margin:0;font-family:Plex;font-size:12px">{body}{MEASURE}</body></html>')
    with tempfile.TemporaryDirectory() as tmp:
        file = pathlib.Path(tmp) / "cases.html"
        file.write_text(page, encoding="utf-8")
        dom = subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu",
                              "--virtual-time-budget=5000", "--dump-dom", file.as_uri()],
                             capture_output=True, text=True, check=True).stdout
    start = dom.index('<pre id="out">') + len('<pre id="out">')
    return json.loads(dom[start:dom.index("</pre>")])


# ---- C++ --------------------------------------------------------------------------------------

ENUMS = {"space-between": "SpaceBetween", "center": "Center", "flex-end": "FlexEnd",
         "flex-start": "FlexStart"}


def length(value):
    if value == "auto":
        return "kAuto"
    if isinstance(value, str):
        return f"percent({value[:-1]})"
    return f"{value}"


def cpp_style(style):
    s = "Style()"
    for key, value in style.items():
        s += {
            "dir": lambda v: ".row()",
            "w": lambda v: f".width({length(v)})",
            "h": lambda v: f".height({length(v)})",
            "grow": lambda v: f".flex({v})",
            "gap": lambda v: f".gap({v})",
            "justify": lambda v: f".justify(Justify::{ENUMS[v]})",
            "align": lambda v: f".alignItems(Align::{ENUMS[v]})",
            "alignSelf": lambda v: f".alignSelf(Align::{ENUMS[v]})",
            "m": lambda v: f".margin({v})",
            "my": lambda v: f".marginY({v})",
            "mt": lambda v: f".marginTop({length(v)})",
            "mr": lambda v: f".marginRight({length(v)})",
            "mb": lambda v: f".marginBottom({length(v)})",
            "ml": lambda v: f".marginLeft({length(v)})",
            "p": lambda v: f".padding({v})",
            "pb": lambda v: f".paddingBottom({v})",
            "border": lambda v: f'.border({v}, "#000")',
            "bb": lambda v: f'.borderBottom({v}, "#000")',
            "flexShrink": lambda v: f".flexShrink({v})",
            "fs": lambda v: f".fontSize({v})",
            "lh": lambda v: f".lineHeight({v})",
            "ta": lambda v: ".textAlign(TextAlign::Right)",
        }[key](value)
    return s


def cpp_node(node):
    if "text" in node:
        text = node["text"].replace(NBSP, "\\u00A0")
        return f'Node::text({cpp_style(node["st"])}, "{text}").id("{node["id"]}")'
    if not node["kids"]:
        return f'Node::box({cpp_style(node["st"])}).id("{node["id"]}")'
    kids = ", ".join(cpp_node(k) for k in node["kids"])
    return f'Node::box({cpp_style(node["st"])}, {{{kids}}}).id("{node["id"]}")'


def number(x):
    return f"{x:.4f}".rstrip("0").rstrip(".")


def main():
    boxes = browser_boxes()
    for name, tree in CASES.items():
        want = ", ".join(f'{{"{i}", {number(x)}, {number(y)}, {number(w)}, {number(h)}}}'
                         for i, x, y, w, h in boxes[name])
        print(f'{{"{name}", {cpp_node(tree)}, {{{want}}}}},')


if __name__ == "__main__":
    sys.exit(main())
