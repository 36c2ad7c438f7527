"""Palettes of the skins built from one description. Colours are RGB hex.

Every skin shares the sheet layout and the glyphs (description.py); a palette
only says which colours the pieces are painted in and which colours the
program draws its own texts and fills in.
"""

DARK = {
    "window":      "1E1F22",  # window and pane bodies
    "panel":       "26282C",  # side panels, lists
    "bar":         "2E3035",  # toolbars, title bar
    "bar_edge":    "3A3D43",  # top highlight of bars
    "line":        "44474E",  # one-pixel separators and frames
    "line_strong": "5C6068",  # frames of hovered controls
    "hover":       "3A3D44",  # hovered button body
    "pressed":     "23252A",  # pressed button body
    "field":       "17181B",  # edit and combo box bodies
    "text":        "E4E6EB",
    "text_dim":    "9499A3",
    "text_off":    "5F636B",  # disabled glyphs
    "accent":      "3D8BFD",  # the one accent colour
    "accent_text": "FFFFFF",  # glyphs on the accent
    "shadow":      "000000",
}

LIGHT = {
    "window":      "F4F5F7",
    "panel":       "FFFFFF",
    "bar":         "E9EBEF",
    "bar_edge":    "FFFFFF",
    "line":        "C9CDD4",
    "line_strong": "9CA2AC",
    "hover":       "DCE0E6",
    "pressed":     "C9CED6",
    "field":       "FFFFFF",
    "text":        "1E2126",
    "text_dim":    "5E646E",
    "text_off":    "A9AEB6",
    "accent":      "2F6FDE",
    "accent_text": "FFFFFF",
    "shadow":      "000000",
}

PALETTES = {"default": DARK, "light": LIGHT}
