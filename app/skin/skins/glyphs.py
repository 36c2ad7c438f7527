"""Button glyphs on a 16 x 16 design grid (x right, y down).

Each glyph is a list of shapes:
  ("line", [(x, y), ...])          open stroke
  ("loop", [(x, y), ...])          closed stroke
  ("fill", [(x, y), ...])          filled polygon
  ("rect", x0, y0, x1, y1)         stroked rectangle
  ("box", x0, y0, x1, y1)          filled rectangle
  ("ring", cx, cy, r)              stroked circle
  ("dot", cx, cy, r)               filled circle
  ("arc", cx, cy, r, start, end)   stroked arc, degrees clockwise from 3 o'clock
The painter scales the grid to the glyph size of the button and strokes with
a width of 1.5 grid units (one pixel or a little more at the usual sizes).
"""
import math


def _arrow(direction):
    """A straight arrow pointing left, right, up or down."""
    shafts = {
        "left": [("line", [(13, 8), (3, 8)]), ("line", [(7, 4), (3, 8), (7, 12)])],
        "right": [("line", [(3, 8), (13, 8)]), ("line", [(9, 4), (13, 8), (9, 12)])],
        "up": [("line", [(8, 13), (8, 3)]), ("line", [(4, 7), (8, 3), (12, 7)])],
        "down": [("line", [(8, 3), (8, 13)]), ("line", [(4, 9), (8, 13), (12, 9)])],
    }
    return shafts[direction]


def _triangle(direction, x0=4, x1=12, y0=3, y1=13):
    mid_x, mid_y = (x0 + x1) / 2, (y0 + y1) / 2
    points = {
        "right": [(x0, y0), (x1, mid_y), (x0, y1)],
        "left": [(x1, y0), (x0, mid_y), (x1, y1)],
        "up": [(x0, y1), (mid_x, y0), (x1, y1)],
        "down": [(x0, y0), (mid_x, y1), (x1, y0)],
    }
    return ("fill", points[direction])


def _magnifier(sign):
    shapes = [("ring", 7, 7, 4.5), ("line", [(10.5, 10.5), (14, 14)]), ("line", [(5, 7), (9, 7)])]
    if sign == "+":
        shapes.append(("line", [(7, 5), (7, 9)]))
    return shapes


_SPEAKER = [("fill", [(2, 6), (5, 6), (9, 2.5), (9, 13.5), (5, 10), (2, 10)])]
def _gear(teeth=8, outer=6.6, inner=4.6):
    """A toothed wheel: each tooth a flat top between two flanks."""
    points = []
    for i in range(teeth * 4):
        angle = math.pi * 2 * (i - 0.5) / (teeth * 4)
        r = outer if i % 4 in (1, 2) else inner
        points.append((8 + r * math.cos(angle), 8 + r * math.sin(angle)))
    return [("loop", points), ("ring", 8, 8, 2)]


_GEAR = _gear()
_CROSS = [("line", [(4, 4), (12, 12)]), ("line", [(12, 4), (4, 12)])]
_CHECK = [("line", [(3, 8.5), (6.5, 12), (13, 4.5)])]
_FOLDER = [("loop", [(2, 4), (6, 4), (7.5, 5.5), (14, 5.5), (14, 13), (2, 13)])]

GLYPHS = {
    # window caption
    "app": [("fill", [(14.5, 1.5), (9, 2.8), (5.2, 6.5), (3.6, 11.5), (8.5, 10.2), (12.5, 6.2)]),
            ("line", [(2, 14), (7.5, 8.5)])],
    "minimize": [("line", [(4, 11.5), (12, 11.5)])],
    "maximize": [("rect", 4, 4, 12, 12)],
    "restore": [("rect", 3.5, 6, 10, 12.5), ("line", [(6, 6), (6, 3.5), (12.5, 3.5), (12.5, 10), (10, 10)])],
    "close": _CROSS,
    "chevron_down": [("line", [(4, 6), (8, 10), (12, 6)])],
    "chevron_left": [("line", [(10, 3), (5, 8), (10, 13)])],
    "chevron_right": [("line", [(6, 3), (11, 8), (6, 13)])],
    "double_up": [("line", [(4, 8), (8, 4), (12, 8)]), ("line", [(4, 12), (8, 8), (12, 12)])],
    "double_down": [("line", [(4, 4), (8, 8), (12, 4)]), ("line", [(4, 8), (8, 12), (12, 8)])],
    "tri_left": [_triangle("left", 5, 11, 4, 12)],
    "tri_right": [_triangle("right", 5, 11, 4, 12)],
    "tri_up": [_triangle("up", 4, 12, 5, 11)],
    "tri_down": [_triangle("down", 4, 12, 5, 11)],
    # commands
    "ok": _CHECK,
    "cancel": _CROSS,
    "options": _GEAR,
    "save": [("loop", [(2.5, 2.5), (11.5, 2.5), (13.5, 4.5), (13.5, 13.5), (2.5, 13.5)]),
             ("rect", 5, 2.5, 10.5, 6), ("rect", 5, 9, 11, 13.5)],
    "discard": [("arc", 8.5, 9, 4.5, 180, 450), ("line", [(4, 9), (4, 5)]), ("line", [(4, 9), (8, 9)])],
    "compact": [("rect", 2.5, 3.5, 13.5, 12.5), ("line", [(2.5, 6.5), (13.5, 6.5)]), ("box", 4.5, 8.5, 11.5, 10.5)],
    "full": [("rect", 2.5, 3.5, 13.5, 12.5), ("line", [(2.5, 6.5), (13.5, 6.5)]), ("line", [(6.5, 6.5), (6.5, 12.5)])],
    "browse": _FOLDER,
    "back": _arrow("left"),
    "forward": _arrow("right"),
    "up": _arrow("up"),
    "print": [("loop", [(2.5, 6.5), (13.5, 6.5), (13.5, 11.5), (2.5, 11.5)]),
              ("line", [(4.5, 6.5), (4.5, 2.5), (11.5, 2.5), (11.5, 6.5)]),
              ("rect", 4.5, 9.5, 11.5, 14), ("dot", 11.5, 8.5, 0.8)],
    "email": [("rect", 2, 4, 14, 12.5), ("line", [(2, 4), (8, 9), (14, 4)])],
    "disc": [("ring", 8, 8, 6), ("ring", 8, 8, 1.8)],
    "convert": [("line", [(3, 5.5), (13, 5.5)]), ("line", [(10, 2.5), (13, 5.5), (10, 8.5)]),
                ("line", [(13, 10.5), (3, 10.5)]), ("line", [(6, 7.5), (3, 10.5), (6, 13.5)])],
    "move_to": _FOLDER + [("line", [(5, 9.5), (11, 9.5)]), ("line", [(9, 7.5), (11, 9.5), (9, 11.5)])],
    "copy_to": [("rect", 2.5, 5, 10, 13.5), ("line", [(5.5, 5), (5.5, 2.5), (13.5, 2.5), (13.5, 10.5), (10, 10.5)])],
    "delete": [("line", [(2.5, 4.5), (13.5, 4.5)]), ("line", [(6, 4.5), (6, 2.5), (10, 2.5), (10, 4.5)]),
               ("loop", [(4, 4.5), (12, 4.5), (11, 14), (5, 14)]), ("line", [(8, 7), (8, 11.5)])],
    "rotate_ccw": [("arc", 8, 9, 5, 200, 470), ("fill", [(1.5, 7), (6.5, 7.5), (3, 11.5)])],
    "rotate_cw": [("arc", 8, 9, 5, 70, 340), ("fill", [(14.5, 7), (9.5, 7.5), (13, 11.5)])],
    "crop": [("line", [(4.5, 1.5), (4.5, 11.5), (14.5, 11.5)]), ("line", [(1.5, 4.5), (11.5, 4.5), (11.5, 14.5)])],
    "brightness": [("ring", 8, 8, 5.5), ("fill", [(8, 2.5), (8, 13.5), (5, 12.7), (3, 10.8), (2.5, 8), (3, 5.2), (5, 3.3)])],
    "editor": [("loop", [(3, 13), (3.5, 10), (11, 2.5), (13.5, 5), (6, 12.5)]), ("line", [(9.5, 4), (12, 6.5)])],
    "slideshow": [("rect", 1.5, 2.5, 14.5, 11.5), ("line", [(8, 11.5), (8, 14)]), ("line", [(5, 14), (11, 14)]),
                  ("fill", [(6.5, 4.5), (10.5, 7), (6.5, 9.5)])],
    "view_left": [("rect", 2, 3, 14, 13), ("box", 2, 3, 6.5, 13)],
    "view_top": [("rect", 2, 3, 14, 13), ("box", 2, 3, 14, 7)],
    "fullscreen": [("line", [(2.5, 6), (2.5, 2.5), (6, 2.5)]), ("line", [(10, 2.5), (13.5, 2.5), (13.5, 6)]),
                   ("line", [(13.5, 10), (13.5, 13.5), (10, 13.5)]), ("line", [(6, 13.5), (2.5, 13.5), (2.5, 10)])],
    # media
    "play": [_triangle("right", 4.5, 12.5, 3, 13)],
    "stop": [("box", 4, 4, 12, 12)],
    "pause": [("box", 4, 3, 6.8, 13), ("box", 9.2, 3, 12, 13)],
    "previous": [("box", 3, 3, 5, 13), _triangle("left", 5.5, 13, 3, 13)],
    "next": [_triangle("right", 3, 10.5, 3, 13), ("box", 11, 3, 13, 13)],
    "step_backward": [_triangle("left", 1.5, 8, 4, 12), _triangle("left", 8, 14.5, 4, 12)],
    "step_forward": [_triangle("right", 1.5, 8, 4, 12), _triangle("right", 8, 14.5, 4, 12)],
    "step": [_triangle("right", 3, 9, 4, 12), ("box", 10.5, 4, 12.5, 12)],
    "volume": _SPEAKER + [("arc", 9, 8, 3, -50, 50), ("arc", 9, 8, 5.5, -50, 50)],
    "mute": _SPEAKER + [("line", [(11, 6), (15, 10)]), ("line", [(15, 6), (11, 10)])],
    "auto_play": [("ring", 8, 8, 6), _triangle("right", 6.5, 11.5, 5, 11)],
    "repeat": [("line", [(3, 9), (3, 5), (12, 5)]), ("line", [(10, 3), (12, 5), (10, 7)]),
               ("line", [(13, 7), (13, 11), (4, 11)]), ("line", [(6, 9), (4, 11), (6, 13)])],
    "capture": [("loop", [(1.5, 5), (5, 5), (6, 3), (10, 3), (11, 5), (14.5, 5), (14.5, 13), (1.5, 13)]),
                ("ring", 8, 9, 2.6)],
    # views and zoom
    "zoom_out": _magnifier("-"),
    "zoom_in": _magnifier("+"),
    "thumbnails": [("box", 2.5, 2.5, 7, 7), ("box", 9, 2.5, 13.5, 7), ("box", 2.5, 9, 7, 13.5), ("box", 9, 9, 13.5, 13.5)],
    "tiles": [("box", 2, 2.5, 6, 6.5), ("line", [(8, 4.5), (14, 4.5)]),
              ("box", 2, 9.5, 6, 13.5), ("line", [(8, 11.5), (14, 11.5)])],
    "details": [("box", 2, 3, 4, 5), ("line", [(6, 4), (14, 4)]), ("box", 2, 7, 4, 9), ("line", [(6, 8), (14, 8)]),
                ("box", 2, 11, 4, 13), ("line", [(6, 12), (14, 12)])],
    "preview": [("rect", 2, 3, 14, 13), ("fill", [(3.5, 12), (7, 7.5), (9.5, 10), (11, 8.5), (12.5, 12)]),
                ("dot", 10.5, 5.8, 1.2)],
    "sort": [("line", [(5, 3), (5, 13)]), ("line", [(2.5, 10.5), (5, 13), (7.5, 10.5)]),
             ("line", [(11, 13), (11, 3)]), ("line", [(8.5, 5.5), (11, 3), (13.5, 5.5)])],
    "filter": [("loop", [(2, 3), (14, 3), (9.5, 8.5), (9.5, 13.5), (6.5, 12), (6.5, 8.5)])],
    "actual_size": [("line", [(3, 5), (4.5, 3.5), (4.5, 12.5)]), ("dot", 8, 6, 0.9), ("dot", 8, 10.5, 0.9),
                    ("line", [(10, 5), (11.5, 3.5), (11.5, 12.5)])],
    "shrink_to_fit": [("rect", 2, 2, 14, 14), ("rect", 5.5, 5.5, 10.5, 10.5)],
    "fit_width": [("line", [(2, 3), (2, 13)]), ("line", [(14, 3), (14, 13)]), ("line", [(4, 8), (12, 8)]),
                  ("line", [(6, 6), (4, 8), (6, 10)]), ("line", [(10, 6), (12, 8), (10, 10)])],
    "navigator": [("rect", 2, 3, 14, 13), ("rect", 5, 6, 10, 10)],
}
