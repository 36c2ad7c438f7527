#!/usr/bin/env python3
"""make_skin.py PALETTE OUTDIR: writes OUTDIR/skin.png (the skin sheet, 32-bit
with alpha) and OUTDIR/skin.xml (the skin source naming every piece of the
sheet) for one palette of palettes.py, from description.py and glyphs.py.

The layout is the same for every palette, so skins differ only in colour.
"""
import math
import os
import sys
from xml.sax.saxutils import quoteattr

from PIL import Image, ImageDraw, ImageFont

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import description as D  # noqa: E402
from glyphs import GLYPHS  # noqa: E402
from palettes import PALETTES  # noqa: E402

SS = 4            # supersampling of antialiased shapes
SHEET_WIDTH = 1024
GAP = 2           # transparent pixels between pieces


def rgb(hex_colour, alpha=255):
    return (int(hex_colour[0:2], 16), int(hex_colour[2:4], 16), int(hex_colour[4:6], 16), alpha)


def mix(a, b, t):
    """Colour a moved the fraction t towards colour b (hex in, hex out)."""
    ca, cb = rgb(a), rgb(b)
    return "".join("%02X" % round(ca[i] + (cb[i] - ca[i]) * t) for i in range(3))


class Canvas:
    """An RGBA tile painted at SS times its size and reduced with area
    averaging in premultiplied form, so edges are smooth and lines that lie
    on whole pixels stay crisp."""

    def __init__(self, w, h):
        self.w, self.h = w, h
        self.img = Image.new("RGBA", (w * SS, h * SS), (0, 0, 0, 0))
        self.draw = ImageDraw.Draw(self.img)

    def result(self):
        small = self.img.convert("RGBa").resize((self.w, self.h), Image.BOX)
        return small.convert("RGBA")

    def rounded(self, x0, y0, x1, y1, radius, fill=None, outline=None):
        """A rounded rectangle over pixels x0..x1-1, y0..y1-1 with a one-pixel
        outline inside that area."""
        box = [x0 * SS, y0 * SS, x1 * SS - 1, y1 * SS - 1]
        self.draw.rounded_rectangle(box, radius * SS, fill=fill, outline=outline, width=SS if outline else 0)


def paint_glyph(canvas, name, colour, size, ox, oy):
    """Draws glyph `name` scaled to size x size pixels at (ox, oy)."""
    k = size / 16.0 * SS
    stroke = max(SS, round(1.5 * k * 16 / size * size / 16))
    d = canvas.draw

    def pt(x, y):
        return (ox * SS + x * k, oy * SS + y * k)

    for shape in GLYPHS[name]:
        kind = shape[0]
        if kind in ("line", "loop"):
            points = [pt(x, y) for x, y in shape[1]]
            if kind == "loop":
                points.append(points[0])
            d.line(points, fill=colour, width=stroke, joint="curve")
            for p in (points[0], points[-1]):
                r = stroke / 2
                d.ellipse([p[0] - r, p[1] - r, p[0] + r, p[1] + r], fill=colour)
        elif kind == "fill":
            d.polygon([pt(x, y) for x, y in shape[1]], fill=colour)
        elif kind in ("rect", "box"):
            (x0, y0), (x1, y1) = pt(shape[1], shape[2]), pt(shape[3], shape[4])
            if kind == "box":
                d.rectangle([x0, y0, x1, y1], fill=colour)
            else:
                d.rectangle([x0, y0, x1, y1], outline=colour, width=stroke)
        elif kind in ("ring", "dot"):
            (cx, cy), r = pt(shape[1], shape[2]), shape[3] * k
            if kind == "dot":
                d.ellipse([cx - r, cy - r, cx + r, cy + r], fill=colour)
            else:
                d.ellipse([cx - r, cy - r, cx + r, cy + r], outline=colour, width=stroke)
        elif kind == "arc":
            (cx, cy), r = pt(shape[1], shape[2]), shape[3] * k
            d.arc([cx - r, cy - r, cx + r, cy + r], shape[4], shape[5], fill=colour, width=stroke)
        else:
            raise ValueError("unknown glyph shape %r" % (kind,))


# ---------------------------------------------------------------- pieces

def button_states(p, group, glyph):
    """The five state images of a button: normal, hover, checked, disabled,
    pressed."""
    w, h = D.BUTTON_SIZES[group]
    g = D.GLYPH_SIZES[group]
    solid = group in D.SOLID_GROUPS
    looks = [
        # body, outline, glyph colour
        (p["field"] if solid else None, p["line"] if solid else None, p["text"]),
        (p["hover"], p["line_strong"], p["text"]),
        (mix(p["accent"], p["bar"], 0.25), p["accent"], p["accent_text"]),
        (p["field"] if solid else None, p["line"] if solid else None, p["text_off"]),
        (p["pressed"], p["accent"], p["text"]),
    ]
    tiles = []
    for body, outline, colour in looks:
        c = Canvas(w, h)
        radius = 2 if min(w, h) <= 18 else 4
        if body or outline:
            c.rounded(0, 0, w, h, radius, fill=rgb(body) if body else None, outline=rgb(outline) if outline else None)
        if g:
            ox, oy = (w - g) / 2, (h - g) / 2
            paint_glyph(c, glyph, rgb(colour), g, round(ox), round(oy))
        tiles.append(c.result())
    return tiles


def image_piece(p, w, h, style):
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    if style in ("bar", "bar_top"):
        d.rectangle([0, 0, w - 1, h - 1], fill=rgb(p["bar"]))
        if style == "bar":
            d.line([0, 0, w - 1, 0], fill=rgb(p["bar_edge"]))
            d.line([0, h - 1, w - 1, h - 1], fill=rgb(p["line"]))
        else:
            d.line([0, 0, w - 1, 0], fill=rgb(p["line"]))
            d.line([0, 1, w - 1, 1], fill=rgb(p["bar_edge"]))
    elif style == "well":
        c = Canvas(w, h)
        c.rounded(0, 0, w, h, 3, fill=rgb(p["field"]), outline=rgb(p["line"]))
        img = c.result()
    elif style == "vline":
        d.line([0, 0, 0, h - 1], fill=rgb(p["line"]))
        d.line([1, 0, 1, h - 1], fill=rgb(p["bar_edge"]))
    elif style in ("logo", "logo_off"):
        c = Canvas(w, h)
        colour = rgb(p["accent"] if style == "logo" else p["text_off"])
        paint_glyph(c, "app", colour, h - 6, 2, 3)
        font = load_font(15 * SS, bold=True)
        c.draw.text(((h + 2) * SS, (h / 2) * SS), "Quillmarten", font=font, anchor="lm",
                    fill=rgb(p["text"] if style == "logo" else p["text_off"]))
        img = c.result()
    elif style == "menu":
        c = Canvas(w, h)
        for y in (4, 8, 12):
            c.draw.rectangle([3 * SS, (y - 0.75) * SS, 13 * SS, (y + 0.75) * SS], fill=rgb(p["text"]))
        img = c.result()
    elif style in ("arrow_up", "arrow_down"):
        c = Canvas(w, h)
        pts = [(1, h - 1), (w / 2, 1), (w - 1, h - 1)] if style == "arrow_up" else [(1, 1), (w / 2, h - 1), (w - 1, 1)]
        c.draw.polygon([(x * SS, y * SS) for x, y in pts], fill=rgb(p["text_dim"]))
        img = c.result()
    elif style == "grip":
        for y in range(1 if h > w else (h - 2) // 2, h - 1, 3) if h > w else [(h - 2) // 2]:
            pass
        # Dots on a three-pixel pitch along the long side, centred across.
        if w >= h:
            cy = (h - 2) // 2
            for x in range((w % 3) // 2 + 1, w - 1, 3):
                d.rectangle([x, cy, x + 1, cy + 1], fill=rgb(p["line_strong"]))
        else:
            cx = (w - 2) // 2
            for y in range((h % 3) // 2 + 1, h - 1, 3):
                d.rectangle([cx, y, cx + 1, y + 1], fill=rgb(p["line_strong"]))
    elif style in ("track", "track_pressed"):
        d.rectangle([0, 0, w - 1, h - 1], fill=rgb(p["window"] if style == "track" else p["pressed"]))
        if w > h:
            d.line([0, 0, w - 1, 0], fill=rgb(p["line"]))
        else:
            d.line([0, 0, 0, h - 1], fill=rgb(p["line"]))
    elif style == "corner":
        d.rectangle([0, 0, w - 1, h - 1], fill=rgb(p["window"]))
        d.line([0, 0, w - 1, 0], fill=rgb(p["line"]))
        d.line([0, 0, 0, h - 1], fill=rgb(p["line"]))
    else:
        raise ValueError("unknown image style %r" % (style,))
    return img


def load_font(size, bold=False):
    name = "DejaVuSans-Bold.ttf" if bold else "DejaVuSans.ttf"
    for folder in ("/usr/share/fonts/truetype/dejavu",):
        try:
            return ImageFont.truetype(os.path.join(folder, name), size)
        except OSError:
            pass
    return ImageFont.load_default()


def background_tile(p, style, c, body_w, body_h):
    """The whole nine-piece tile of a background; the pieces are cut from it."""
    w, h = 2 * c + body_w, 2 * c + body_h
    if style.startswith("plain_"):
        img = Image.new("RGBA", (w, h), rgb(p[style[len("plain_"):]]))
        return img
    canvas = Canvas(w, h)
    d = canvas.draw
    if style == "title":
        for y in range(h):
            colour = rgb(mix(p["bar"], p["window"], y / max(1, h - 1) * 0.5))
            d.rectangle([0, y * SS, w * SS - 1, (y + 1) * SS - 1], fill=colour)
        d.rectangle([0, 0, w * SS - 1, SS - 1], fill=rgb(p["bar_edge"]))
    elif style == "border":
        d.rectangle([0, 0, w * SS - 1, h * SS - 1], fill=rgb(p["bar"]))
        d.rectangle([0, 0, w * SS - 1, h * SS - 1], outline=rgb(p["line"]), width=SS)
        d.rectangle([c * SS - SS, c * SS - SS, (w - c + 1) * SS - 1, (h - c + 1) * SS - 1],
                    outline=rgb(p["line"]), width=SS)
        d.rectangle([c * SS, c * SS, (w - c) * SS - 1, (h - c) * SS - 1], fill=(0, 0, 0, 0))
    elif style.startswith("thumb"):
        fill = {"thumb": mix(p["line"], p["window"], 0.1), "thumb_hover": p["line_strong"],
                "thumb_pressed": p["accent"]}[style]
        canvas.rounded(1, 1, w - 1, h - 1, 3, fill=rgb(fill))
    elif style == "panel":
        d.rectangle([0, 0, w * SS - 1, h * SS - 1], fill=rgb(p["panel"]))
        d.rectangle([0, 0, w * SS - 1, h * SS - 1], outline=rgb(p["line"]), width=SS)
    elif style in ("selection", "selection_soft"):
        alpha = 110 if style == "selection" else 60
        canvas.rounded(0, 0, w, h, 3, fill=rgb(p["accent"], alpha), outline=rgb(p["accent"]))
    elif style == "shadow":
        # A soft shadow falling to the right and down, with a clear middle.
        for i in range(c):
            a = int(70 * (1 - i / c) ** 2)
            d.rounded_rectangle([(c - 1 - i) * SS + SS, (c - 1 - i) * SS + SS, (w - c + i) * SS + SS,
                                 (h - c + i) * SS + SS], (i + 1) * SS, outline=rgb(p["shadow"], a), width=SS)
        d.rectangle([c * SS, c * SS, (w - c) * SS - 1, (h - c) * SS - 1], fill=(0, 0, 0, 0))
    elif style == "field":
        canvas.rounded(0, 0, w, h, 2, fill=rgb(p["field"]), outline=rgb(p["line"]))
    elif style == "meter_fill":
        canvas.rounded(0, 0, w, h, 2, fill=rgb(p["accent"]), outline=rgb(mix(p["accent"], "FFFFFF", 0.25)))
    elif style in ("caption", "caption_soft"):
        d.rectangle([0, 0, w * SS - 1, h * SS - 1], fill=rgb(p["bar"] if style == "caption" else p["panel"]))
        d.rectangle([0, (h - 1) * SS, w * SS - 1, h * SS - 1], fill=rgb(p["accent"] if style == "caption" else p["line"]))
    elif style == "group":
        canvas.rounded(0, 0, w, h, 4, fill=None, outline=rgb(p["line"]))
    elif style == "header":
        d.rectangle([0, 0, w * SS - 1, h * SS - 1], fill=rgb(p["bar"]))
        d.rectangle([0, (h - 1) * SS, w * SS - 1, h * SS - 1], fill=rgb(p["line"]))
        d.rectangle([(w - 1) * SS, 2 * SS, w * SS - 1, (h - 2) * SS - 1], fill=rgb(p["line"]))
    else:
        raise ValueError("unknown background style %r" % (style,))
    return canvas.result()


def slider_pieces(p, horizontal, t, thumb):
    """Left cap, filled track, empty track, right cap, thumb."""
    cap, mid = 3, 4
    along = lambda n: (n, t) if horizontal else (t, n)

    def track(colour, rounded_side):
        w, h = along(cap if rounded_side else mid)
        c = Canvas(w, h)
        if rounded_side:
            # A capsule end: draw the whole capsule wider and keep this side.
            big_w, big_h = (2 * w, h) if horizontal else (w, 2 * h)
            big = Canvas(big_w, big_h)
            big.rounded(0, 0, big_w, big_h, t / 2, fill=rgb(colour))
            img = big.result()
            if rounded_side == "start":
                return img.crop((0, 0, w, h))
            return img.crop((big_w - w, big_h - h, big_w, big_h))
        c.draw.rectangle([0, 0, w * SS - 1, h * SS - 1], fill=rgb(colour))
        return c.result()

    filled, empty = p["accent"], p["line"]
    knob = Canvas(thumb, thumb)
    knob.draw.ellipse([SS, SS, (thumb - 1) * SS - 1, (thumb - 1) * SS - 1], fill=rgb(p["text"]),
                      outline=rgb(p["accent"]), width=SS)
    shade = Canvas(thumb, thumb)
    shade.draw.ellipse([0, SS // 2, thumb * SS - 1, thumb * SS - 1], fill=rgb(p["shadow"], 70))
    thumb_img = Image.alpha_composite(shade.result(), knob.result())
    return [track(filled, "start"), track(filled, None), track(empty, None), track(empty, "end"), thumb_img]


def tab_states(p, cap, mid, h):
    tiles = []
    for state in ("active", "inactive", "hover"):
        w = 2 * cap + mid
        c = Canvas(w, h)
        fill = {"active": p["panel"], "inactive": p["bar"], "hover": p["hover"]}[state]
        c.draw.rounded_rectangle([0, 0, w * SS - 1, (h + 4) * SS], 4 * SS, fill=rgb(fill),
                                 outline=rgb(p["line"]), width=SS)
        if state == "active":
            c.draw.rectangle([2 * SS, 0, (w - 2) * SS - 1, 2 * SS - 1], fill=rgb(p["accent"]))
        img = c.result()
        tiles.append([img.crop((0, 0, cap, h)), img.crop((cap, 0, cap + mid, h)), img.crop((cap + mid, 0, w, h))])
    return tiles


def spinner_frames(p, frames, size):
    result = []
    for f in range(frames):
        c = Canvas(size, size)
        for i in range(frames):
            angle = 2 * math.pi * i / frames
            age = (f - i) % frames
            alpha = int(255 * max(0.15, 1 - age / frames * 1.2))
            cx = size / 2 + math.sin(angle) * size * 0.36
            cy = size / 2 - math.cos(angle) * size * 0.36
            r = size * 0.08
            c.draw.ellipse([(cx - r) * SS, (cy - r) * SS, (cx + r) * SS, (cy + r) * SS], fill=rgb(p["accent"], alpha))
        result.append(c.result())
    return result


# ---------------------------------------------------------------- layout

class Sheet:
    """Places blocks in rows (tallest first) and records where each went."""

    def __init__(self):
        self.blocks = []  # (key, width, height, [(dx, dy, image)])

    def add(self, key, parts):
        w = max(dx + img.width for dx, dy, img in parts)
        h = max(dy + img.height for dx, dy, img in parts)
        self.blocks.append((key, w, h, parts))

    def pack(self):
        order = sorted(self.blocks, key=lambda b: (-b[2], -b[1]))
        x = y = row_h = 0
        places = {}
        for key, w, h, parts in order:
            if x + w > SHEET_WIDTH:
                x, y, row_h = 0, y + row_h + GAP, 0
            places[key] = (x, y)
            x += w + GAP
            row_h = max(row_h, h)
        height = y + row_h
        sheet = Image.new("RGBA", (SHEET_WIDTH, height), (0, 0, 0, 0))
        for key, w, h, parts in self.blocks:
            bx, by = places[key]
            for dx, dy, img in parts:
                sheet.paste(img, (bx + dx, by + dy))
        return sheet, places


def build(palette_name):
    p = PALETTES[palette_name]
    sheet = Sheet()
    elements = []  # (element name, {attribute: value}) in skin.xml order

    # Buttons: five states in a row.
    button_parts = {}
    for name, group, glyph, place in D.BUTTONS:
        w, h = D.BUTTON_SIZES[group]
        tiles = button_states(p, group, glyph)
        sheet.add(("button", name), [(i * (w + GAP), 0, t) for i, t in enumerate(tiles)])
        button_parts[name] = (w, h, place)
    for name, w, h, style in D.IMAGES:
        sheet.add(("image", name), [(0, 0, image_piece(p, w, h, style))])
    bk_geometry = {}
    for name, style, c, e, body, mode, fill, text in D.BACKGROUNDS:
        body_w, body_h = (16, 22) if style == "title" else (max(body, 8), max(body, 8))
        tile = background_tile(p, style, c, body_w, body_h)
        sheet.add(("bkgnd", name), [(0, 0, tile)])
        bk_geometry[name] = (c, body_w, body_h)
    slider_geometry = {}
    for name, horizontal, t, *_ in D.SLIDERS:
        thumb = D.SLIDER_THUMB_LARGE if name.startswith("MPF_") else D.SLIDER_THUMB
        pieces = slider_pieces(p, horizontal, t, thumb)
        parts, offset = [], 0
        for img in pieces:
            parts.append((offset, 0) + (img,) if horizontal else (offset, 0, img))
            offset += img.width + GAP
        sheet.add(("slider", name), parts)
        slider_geometry[name] = [(dx, dy, img.width, img.height) for dx, dy, img in parts]
    tab_name, cap, mid, tab_h = D.TAB
    tab_parts, y = [], 0
    for s, tiles in enumerate(tab_states(p, cap, mid, tab_h)):
        x = 0
        for q, img in enumerate(tiles):
            tab_parts.append((x, s * (tab_h + GAP), img))
            x += img.width + GAP
    sheet.add(("tab", tab_name), tab_parts)
    anim_name, frames, size, timeout = D.ANIMATION
    sheet.add(("anim", anim_name), [(i * size, 0, img) for i, img in enumerate(spinner_frames(p, frames, size))])

    image, places = sheet.pack()

    # skin.xml: every element with the place of its pieces.
    def pos(kind, name, dx=0, dy=0):
        x, y = places[(kind, name)]
        return x + dx, y + dy

    for name, w, h, style in D.IMAGES:
        x, y = pos("image", name)
        attrs = {"left": x, "top": y, "width": w, "height": h}
        if name in D.IMAGE_PLACES:
            px, py, align, valign = D.IMAGE_PLACES[name]
            attrs.update({"x": px, "y": py, "align": align, "valign": valign})
        if name == "MENU":
            attrs.update({"color_text": p["text"], "color_bk": p["bar"], "color_bk_highlighted": p["hover"],
                          "color_bk_selected": p["accent"]})
        elements.append((name, attrs))
    for name, group, glyph, place in D.BUTTONS:
        w, h, (px, py, align) = button_parts[name]
        x, y = pos("button", name)
        attrs = {"text_color": p["text"], "text_color_2": p["accent_text"], "text_color_3": p["text_off"],
                 "align": align, "valign": "top", "x": px, "y": py, "width": w, "height": h}
        for d in range(5):
            attrs["left_%d" % d] = x + d * (w + GAP)
            attrs["top_%d" % d] = y
        elements.append((name, attrs))
    x, y = pos("anim", anim_name)
    elements.append((anim_name, {"frame": frames, "timeout": timeout, "left": x, "top": y, "width": size,
                                 "height": size}))
    for name, style, c, e, body, mode, fill, text in D.BACKGROUNDS:
        c, bw, bh = bk_geometry[name]
        x, y = pos("bkgnd", name)
        attrs = {"mode": mode}
        if fill:
            attrs["color"] = p[fill]
        if text:
            attrs["text_color"] = p[text]
        pieces = {"bkgnd": (c, c, bw, bh), "tl": (0, 0, c, c), "tr": (c + bw, 0, c, c), "bl": (0, c + bh, c, c),
                  "br": (c + bw, c + bh, c, c), "l": (0, c, c, bh), "t": (c, 0, bw, c), "r": (c + bw, c, c, bh),
                  "b": (c, c + bh, bw, c)}
        for part, (dx, dy, pw, ph) in pieces.items():
            if pw <= 0 or ph <= 0 or (part == "bkgnd" and body == 0):
                continue
            attrs.update({part + "_left": x + dx, part + "_top": y + dy, part + "_width": pw, part + "_height": ph})
        elements.append((name, attrs))
    for name, horizontal, t, sx, sy, sw, sh, align in D.SLIDERS:
        x, y = pos("slider", name)
        attrs = {"align": align, "x": sx, "y": sy, "width": sw, "height": sh}
        for piece, (dx, dy, pw, ph) in zip(["nn", "n", "p", "pp", "o"], slider_geometry[name]):
            attrs.update({piece + "_left": x + dx, piece + "_top": y + dy, piece + "_width": pw, piece + "_height": ph})
        elements.append((name, attrs))
    x, y = pos("tab", tab_name)
    attrs = {"color_text": p["text"]}
    for s, state in enumerate(("active", "inactive", "hover")):
        px = 0
        for q, (part, pw) in enumerate((("left", cap), ("middle", mid), ("right", cap))):
            key = "%s_%s_" % (state, part)
            attrs.update({key + "left": x + px, key + "top": y + s * (tab_h + GAP), key + "width": pw,
                          key + "height": tab_h})
            px += pw + GAP
    elements.append((tab_name, attrs))
    return image, elements


def skin_attributes(p):
    v = D.VALUES
    return {
        "file": "skin.png", "x_title": v["x_title"], "x_status": v["x_status"],
        "color_title_text": p["text"], "color_title_text_2": p["text_dim"], "color_status_text": p["text_dim"],
        "color_folder_bk": p["panel"], "color_folder_text": p["text"], "color_folder_preview_bk": p["window"],
        "color_items_text": p["text"], "color_items_text2": p["text_dim"], "color_items_bk": p["panel"],
        "color_tray_bk": p["bar"], "color_properties_title": p["text"], "color_properties_text": p["text_dim"],
        "color_properties_bk": p["panel"], "color_properties_horz_line": p["line"],
        "color_addressbar_text": p["text"], "color_addressbar_bk": p["field"],
        "color_dropdown_text": p["text"], "color_dropdown_bk": p["field"], "color_dropdown_horz_line": p["line"],
        "color_dropdown_focused_text": p["accent_text"], "color_dropdown_focused_bk": p["accent"],
        "color_statusbar_text": p["text_dim"],
    }


def write_xml(path, palette_name, elements):
    p = PALETTES[palette_name]
    v = D.VALUES
    zx, zy, zw, zh, zalign = v["viewer_zoom_edit"]
    tx, ty, tw, th = v["mp_timer"]
    fixed = [
        ("SPLITTER", {"bar": v["splitter_bar"], "color": p["window"], "edge": v["splitter_edge"],
                      "edge_color": p["line"]}),
        ("VIEWER_ZOOM_EDIT", {"align": zalign, "x": zx, "y": zy, "width": zw, "height": zh}),
        ("MP_TIMER", {"x": tx, "y": ty, "width": tw, "height": th, "text_color": p["text"]}),
        ("MPF_TIMER", {"text_color": p["text"]}),
    ]

    def element(name, attrs, indent):
        text = " ".join("%s=%s" % (k, quoteattr(str(val))) for k, val in attrs.items())
        return "%s<%s %s/>\n" % (indent, name, text)

    with open(path, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n')
        out.write("<!-- Generated by make_skin.py from description.py (palette %s). -->\n" % palette_name)
        out.write("<QUILLMARTEN>\n")
        head = " ".join("%s=%s" % (k, quoteattr(str(val))) for k, val in skin_attributes(p).items())
        out.write("  <SKIN %s>\n" % head)
        for name, attrs in fixed + elements:
            out.write(element(name, attrs, "    "))
        out.write("  </SKIN>\n  <FILE>\n    <skin.png/>\n  </FILE>\n</QUILLMARTEN>\n")


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in PALETTES:
        sys.exit("usage: make_skin.py {%s} OUTDIR" % ",".join(PALETTES))
    palette_name, outdir = sys.argv[1], sys.argv[2]
    os.makedirs(outdir, exist_ok=True)
    image, elements = build(palette_name)
    image.save(os.path.join(outdir, "skin.png"), optimize=True)
    write_xml(os.path.join(outdir, "skin.xml"), palette_name, elements)


if __name__ == "__main__":
    main()
