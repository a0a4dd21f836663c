#!/usr/bin/env python3
"""Makes the brand font files under resources/ once; the results are committed.

Neither CI nor the build runs this. It needs Debian's python3 with the
python3-fonttools and fonts-inter packages, and the npm package
@fontsource/space-grotesk installed in a scratch folder outside the repository.
From the repository's root:

    scratch=$(mktemp -d)
    (cd "$scratch" && npm init -y && npm install @fontsource/space-grotesk)
    python3 tools/fonts/make_brand_fonts.py --space-grotesk "$scratch/node_modules/@fontsource/space-grotesk"

Space Grotesk ships only as web subsets, and Qt does not merge subsets of one
face, so the latin and latin-ext WOFF files of each weight become one TTF. Those
files name each weight as a family of its own ("Space Grotesk SemiBold"), which
would hide the weights from weight matching: every file, Inter's included, is
renamed into its one family with the weight as its style.

Inter comes as CFF-flavoured OTF; the application looks for "Inter.ttf", so the
cubic outlines are converted to quadratic TrueType outlines (cu2qu).

Only the weights the interface uses are made: regular (the face the application
looks up by name), semibold and bold.
"""

import argparse
import os
import shutil

from fontTools import merge
from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable

WEIGHTS = [  # (weight class, style, file suffix)
    (400, "Regular", ""),
    (600, "SemiBold", "-SemiBold"),
    (700, "Bold", "-Bold"),
]

# The largest distance, in font units, between a cubic curve and its quadratic
# replacement: one unit of Inter's 2816-unit em is far below a pixel at any
# interface size.
MAX_CONVERSION_ERROR = 1.0


def set_names(font, family, style, postscript):
    """Names every weight file as a style of the one family.

    The usual scheme gives a weight other than regular and bold a legacy family
    of its own ("Inter SemiBold") beside the typographic one, and Qt lists that
    legacy name as a separate family. Here every file states only the shared
    family with the weight as its style, which is what fontconfig matches on.
    """
    name = font["name"]
    for name_id in (1, 2, 4, 6, 16, 17):
        name.removeNames(nameID=name_id)
    name.setName(family, 1, 3, 1, 0x409)
    name.setName(style, 2, 3, 1, 0x409)
    name.setName(f"{family} {style}", 4, 3, 1, 0x409)
    name.setName(postscript, 6, 3, 1, 0x409)


def set_weight(font, weight, style):
    os2 = font["OS/2"]
    os2.usWeightClass = weight
    bold = style == "Bold"
    selection = os2.fsSelection & ~((1 << 0) | (1 << 5) | (1 << 6))  # italic, bold, regular
    os2.fsSelection = selection | ((1 << 5) if bold else (1 << 6) if style == "Regular" else 0)
    font["head"].macStyle = 1 if bold else 0


def make_space_grotesk(package, out_dir):
    files = os.path.join(package, "files")
    for weight, style, suffix in WEIGHTS:
        subsets = [os.path.join(files, f"space-grotesk-{s}-{weight}-normal.woff") for s in ("latin", "latin-ext")]
        font = merge.Merger().merge(subsets)
        font.flavor = None
        # The merger stamps the time of the run; keep the sources' dates instead.
        source_head = TTFont(subsets[0])["head"]
        font["head"].created = source_head.created
        font["head"].modified = source_head.modified
        set_names(font, "Space Grotesk", style, f"SpaceGrotesk-{style}")
        set_weight(font, weight, style)
        font.recalcTimestamp = False  # the same inputs give the same bytes
        font.save(os.path.join(out_dir, f"Space Grotesk{suffix}.ttf"))
    licence_dir = os.path.join(out_dir, "fonts", "space-grotesk")
    os.makedirs(licence_dir, exist_ok=True)
    shutil.copyfile(os.path.join(package, "LICENSE"), os.path.join(licence_dir, "OFL.txt"))


def otf_to_ttf(font):
    """Replaces the CFF outlines of `font` by TrueType outlines."""
    glyph_order = font.getGlyphOrder()
    glyph_set = font.getGlyphSet()
    glyphs = {}
    for name in glyph_order:
        pen = TTGlyphPen(glyph_set)
        glyph_set[name].draw(Cu2QuPen(pen, MAX_CONVERSION_ERROR, reverse_direction=True))
        glyphs[name] = pen.glyph()
    font["loca"] = newTable("loca")
    glyf = font["glyf"] = newTable("glyf")
    glyf.glyphOrder = glyph_order
    glyf.glyphs = glyphs
    del font["CFF "]
    if "VORG" in font:
        del font["VORG"]
    font["head"].glyphDataFormat = 0
    maxp = font["maxp"]
    maxp.tableVersion = 0x00010000
    for field in ("maxZones", "maxTwilightPoints", "maxStorage", "maxFunctionDefs", "maxInstructionDefs",
                  "maxStackElements", "maxSizeOfInstructions", "maxComponentElements"):
        setattr(maxp, field, 0)
    maxp.maxZones = 1
    maxp.maxComponentDepth = 0
    post = font["post"]
    post.formatType = 2.0
    post.extraNames = []
    post.mapping = {}
    post.glyphOrder = glyph_order
    font.sfntVersion = "\0\1\0\0"


def make_inter(otf_dir, licence_text, out_dir):
    for weight, style, suffix in WEIGHTS:
        font = TTFont(os.path.join(otf_dir, f"Inter-{style}.otf"))
        otf_to_ttf(font)
        set_names(font, "Inter", style, f"Inter-{style}")
        set_weight(font, weight, style)
        font.recalcTimestamp = False  # the same inputs give the same bytes
        font.save(os.path.join(out_dir, f"Inter{suffix}.ttf"))
    licence_dir = os.path.join(out_dir, "fonts", "inter")
    os.makedirs(licence_dir, exist_ok=True)
    with open(os.path.join(licence_dir, "OFL.txt"), "w", encoding="utf-8") as out:
        out.write(licence_text)


def inter_licence(space_grotesk_licence):
    """Inter's licence: its copyright line over the same SIL OFL 1.1 text."""
    with open(space_grotesk_licence, encoding="utf-8") as f:
        text = f.read()
    body = text[text.index("This Font Software is licensed"):]
    return "Copyright 2016-2022 The Inter Project Authors (https://github.com/rsms/inter)\n\n" + body


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--space-grotesk", required=True, help="the installed @fontsource/space-grotesk folder")
    parser.add_argument("--inter", default="/usr/share/fonts/opentype/inter", help="the OTF folder of fonts-inter")
    parser.add_argument("--out", default=os.path.join(here, "..", "..", "resources"), help="the resources folder")
    args = parser.parse_args()
    out_dir = os.path.abspath(args.out)
    os.makedirs(out_dir, exist_ok=True)
    make_space_grotesk(args.space_grotesk, out_dir)
    make_inter(args.inter, inter_licence(os.path.join(args.space_grotesk, "LICENSE")), out_dir)


if __name__ == "__main__":
    main()
