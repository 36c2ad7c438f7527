"""What the skin sheet holds: every element, its size, its look and where the
program places it. make_skin.py lays the pieces out on one sheet, paints them
in a palette (palettes.py) and writes the matching skin.xml.

Names are the element names the program reads; sizes are pixels.
"""

# Push buttons. Each button gets five state images side by side: normal,
# hover, checked, disabled, pressed. A button is (name, size group, glyph,
# placement), the placement being (x, y, align) in its owner.
BUTTON_SIZES = {
    "sysmenu": (22, 22), "caption": (30, 22), "combo": (18, 20),
    "toolbar": (32, 32), "zoom": (24, 24), "compact": (20, 20), "pane": (24, 20),
    "player": (28, 28), "player_compact": (22, 22), "player_full": (36, 36),
    "dialog": (28, 24), "scroll": (16, 16), "tiny": (16, 16),
    # Text buttons: the frames draw their captions ("Save", "Discard",
    # "Burn", ...) over a plain body, so they carry no glyph and are wide
    # enough for a word.
    "text": (64, 24),
}
# Glyph size per group (the rest of the button is its body).
GLYPH_SIZES = {
    "sysmenu": 14, "caption": 12, "combo": 10, "toolbar": 18, "zoom": 14, "compact": 12,
    "pane": 12, "player": 16, "player_compact": 12, "player_full": 20, "dialog": 14,
    "scroll": 9, "tiny": 9, "text": 0,
}
# Groups whose normal state shows a body (the others are flat until hovered).
SOLID_GROUPS = {"combo", "scroll", "text"}


def _row(prefix, names_and_glyphs, group, x0, y, step, align="left"):
    return [(prefix + name + "_BTN", group, glyph, (x0 + i * step, y, align))
            for i, (name, glyph) in enumerate(names_and_glyphs)]


def _player_row(prefix, group, x0, y, step):
    """The player's bar: eleven places in a row below the seek slider; play
    and pause share the first, sound and mute the eighth."""
    slots = {"PLAY": 0, "STOP": 1, "PAUSE": 0, "PREVIOUS": 2, "NEXT": 3, "STEP_BACKWARD": 4,
             "STEP_FORWARD": 5, "STEP": 6, "VOLUME": 7, "MUTE": 7, "AUTO_PLAY": 8, "REPEAT": 9, "CAPTURE": 10}
    return [(prefix + name + "_BTN", group, glyph, (x0 + slots[name] * step, y, "left"))
            for name, glyph in _MEDIA]


def _status_row(prefix, group, xs, y):
    """xs: details, tiles, thumbnails, preview, zoom out, zoom in."""
    order = [("DETAILS_VIEW", "details"), ("TILES_VIEW", "tiles"), ("THUMBNAILS_VIEW", "thumbnails"),
             ("IMAGE_PREVIEW", "preview"), ("ZOOM_OUT", "zoom_out"), ("ZOOM_IN", "zoom_in")]
    return [(prefix + name + "_BTN", group, glyph, (x, y, "right")) for (name, glyph), x in zip(order, xs)]


_MEDIA = [("PLAY", "play"), ("STOP", "stop"), ("PAUSE", "pause"), ("PREVIOUS", "previous"),
          ("NEXT", "next"), ("STEP_BACKWARD", "step_backward"), ("STEP_FORWARD", "step_forward"),
          ("STEP", "step"), ("VOLUME", "volume"), ("MUTE", "mute"), ("AUTO_PLAY", "auto_play"),
          ("REPEAT", "repeat"), ("CAPTURE", "capture")]
_EDIT_COMMANDS = [("OK", "ok"), ("CANCEL", "cancel"), ("OPTIONS", "options"), ("SAVE", "save"),
                  ("DISCARD", "discard")]

BUTTONS = (
    [("SYSMENU_BTN", "sysmenu", "app", (6, 4, "left")),
     ("MIN_BTN", "caption", "minimize", (96, 4, "right")),
     ("MAX_BTN", "caption", "maximize", (64, 4, "right")),
     ("NORMAL_BTN", "caption", "restore", (64, 4, "right")),
     ("CLOSE_BTN", "caption", "close", (32, 4, "right")),
     ("COMBOBOX_BTN", "combo", "chevron_down", (20, 1, "right"))]
    + _row("MAIN_", _EDIT_COMMANDS, "text", 344, 4, 68, "right")
    # The mode button left of the minimize box: over the close box, one
    # click closed the browser and switched it to compact mode, which the
    # next start then showed as a narrow strip.
    + [("MAIN_COMPACT_MODE_BTN", "compact", "compact", (128, 5, "right")),
       ("MAIN_FULL_MODE_BTN", "compact", "full", (128, 5, "right"))]
    + _row("MAIN_", [("BROWSE", "browse"), ("BACK", "back"), ("FORWARD", "forward"), ("UP", "up"),
                     ("PRINT", "print"), ("EMAIL", "email"), ("DISC_RECORD", "disc"), ("CONVERT", "convert"),
                     ("MOVE_TO", "move_to"), ("COPY_TO", "copy_to"), ("DELETE", "delete"),
                     ("ROTATE_90CCW", "rotate_ccw"), ("ROTATE_90CW", "rotate_cw"), ("CROP", "crop"),
                     ("BRIGHTNESS_CONTRAST", "brightness"), ("EDITOR", "editor"), ("SLIDESHOW", "slideshow"),
                     ("VIEW_LEFT", "view_left"), ("VIEW_TOP", "view_top"), ("FULLSCREEN", "fullscreen")],
           "toolbar", 8, 4, 36)
    + _player_row("MP_", "player", 8, 24, 30)
    + _player_row("MPC_", "player_compact", 4, 21, 24)
    + _player_row("MPF_", "player_full", 10, 32, 38)
    # The status bar's right part, measured from the right edge: the view
    # buttons (details first: the status text ends at its left edge), then
    # zoom out, the thumbnail-size slider and zoom in.
    + _status_row("MAIN_", "zoom", (326, 300, 274, 248, 196, 44), 4)
    + _status_row("MAIN_COMPACT_", "compact", (270, 248, 226, 204, 176, 44), 3)
    + [("MAIN_ITEMS_SORT_BTN", "pane", "sort", (56, 2, "right")),
       ("MAIN_ITEMS_FILTER_BTN", "pane", "filter", (30, 2, "right")),
       # The history button closes the address frame, left of sort and filter.
       ("MAIN_ADDRESSBAR_BTN", "compact", "chevron_down", (84, 4, "right"))]
    # The viewer strip's right group, measured from the right edge: the fit
    # buttons, the zoom box, zoom out, the slider, zoom in, the navigator.
    + [("VIEWER_ZOOM_SHRINK_TO_FIT_BTN", "zoom", "shrink_to_fit", (420, 8, "right")),
       ("VIEWER_ZOOM_ACTUAL_SIZE_BTN", "zoom", "actual_size", (394, 8, "right")),
       ("VIEWER_ZOOM_FIT_WIDTH_BTN", "zoom", "fit_width", (368, 8, "right")),
       ("VIEWER_ZOOM_OUT_BTN", "zoom", "zoom_out", (252, 8, "right")),
       ("VIEWER_ZOOM_IN_BTN", "zoom", "zoom_in", (100, 8, "right")),
       # In the caption left of the minimize box, as the browser's mode
       # button: the caption's text ends before it, and placed 138 pixels
       # from the left it cut every viewer's title after a few words.
       ("VIEWER_FULLSCREEN_BTN", "zoom", "fullscreen", (128, 3, "right")),
       ("VIEWER_NETVIGATOR_BTN", "toolbar", "navigator", (44, 4, "right"))]
    + _row("VIEWER_", _EDIT_COMMANDS, "text", 344, 8, 68, "right")
    + _row("VIEWER_", [("PREVIOUS", "chevron_left"), ("NEXT", "chevron_right"), ("PRINT", "print"),
                       ("EMAIL", "email"), ("DELETE", "delete"), ("ROTATE_90CCW", "rotate_ccw"),
                       ("ROTATE_90CW", "rotate_cw"), ("CROP", "crop"), ("BRIGHTNESS_CONTRAST", "brightness"),
                       ("EDITOR", "editor"), ("SLIDESHOW", "slideshow")],
           "toolbar", 200, 4, 36)
    + _row("PRINTING_", [("PRINT", "print"), ("PREFERENCES", "options"), ("ROTATE_CCW", "rotate_ccw"),
                         ("ROTATE_CW", "rotate_cw"), ("CROP", "crop")], "toolbar", 8, 4, 36)
    + _row("PRINTING_", [("CROP_OK", "ok"), ("CROP_CANCEL", "cancel")], "dialog", 68, 4, 32, "right")
    + [("NETVIGATOR_CLOSE_BTN", "tiny", "close", (18, 2, "right"))]
    + [("SCROLL_LEFT_ARROW_BTN", "scroll", "tri_left", (0, 0, "left")),
       ("SCROLL_RIGHT_ARROW_BTN", "scroll", "tri_right", (16, 0, "right")),
       ("SCROLL_UP_ARROW_BTN", "scroll", "tri_up", (0, 0, "left")),
       ("SCROLL_DOWN_ARROW_BTN", "scroll", "tri_down", (0, 0, "left")),
       ("SCROLL_PAGEUP_ARROW_BTN", "scroll", "double_up", (0, 0, "left")),
       ("SCROLL_PAGEDOWN_ARROW_BTN", "scroll", "double_down", (0, 0, "left"))]
)

# Image elements: (name, width, height, style). Styles:
#   bar      a toolbar or status-bar strip: body, highlight on top, line below
#   bar_top  the same with its separating line on top (status bars)
#   well     a sunken panel (time displays)
#   vline    a one-pixel separator with a highlight beside it
#   logo     the product name
#   grip     dotted handle; arrow_up / arrow_down small header arrows
#   track    scroll-bar track; corner where two scroll bars meet
#   menu     the menu button's mark
_BARS = lambda base, h, style="bar": [(base, 64, h, style)] + [("%s_%d" % (base, i), 64, h, style) for i in range(1, 6)]
IMAGES = (
    [("LOGO", 132, 28, "logo"), ("LOGO_DISABLED", 132, 28, "logo_off"), ("MENU", 16, 16, "menu")]
    + _BARS("STATUS_BAR_BACKGROUND", 24, "bar_top") + _BARS("STATUS_BAR_BACKGROUND_COMPACT", 20, "bar_top")
    + [("MAIN_TOOLBAR_SPLITTER", 2, 28, "vline")] + _BARS("MAIN_TOOLBAR_BACKGROUND", 40)
    + [("MAIN_TOOLBAR_COMPACT_SPLITTER", 2, 22, "vline")] + _BARS("MAIN_TOOLBAR_COMPACT_BACKGROUND", 28)
    + _BARS("MAIN_ITEMS_BACKGROUND", 28)
    + [("IMAGE_VIEWER_TOOLBAR_SPLITTER", 2, 28, "vline")] + _BARS("IMAGE_VIEWER_TOOLBAR_BACKGROUND", 40)
    + _BARS("MP_BACKGROUND", 56) + [("MP_TIMER_BACKGROUND", 84, 20, "well")]
    + _BARS("MPC_BACKGROUND", 46) + [("MPC_TIMER_BACKGROUND", 72, 18, "well")]
    + _BARS("MPF_BACKGROUND", 72) + [("MPF_TIMER_BACKGROUND", 96, 24, "well")]
    + [("PROPERTIES_BAR", 64, 22, "bar"), ("LIST_HEADER_ARROW_UP", 10, 6, "arrow_up"),
       ("LIST_HEADER_ARROW_DOWN", 10, 6, "arrow_down"), ("SPLITTER_HORZ_HANDLE", 24, 6, "grip"),
       ("SPLITTER_VERT_HANDLE", 6, 24, "grip"), ("SCROLL_HORZ_IMG", 32, 16, "track"),
       ("SCROLL_HORZ_CLICKED_IMG", 32, 16, "track_pressed"), ("SCROLL_VERT_IMG", 16, 32, "track"),
       ("SCROLL_VERT_CLICKED_IMG", 16, 32, "track_pressed"), ("SCROLL_HORZ_THUMB_HANDLE_IMG", 8, 8, "grip"),
       ("SCROLL_VERT_THUMB_HANDLE_IMG", 8, 8, "grip"), ("SCROLL_HORZ_VERT_SPACEING", 16, 16, "corner")]
)
# Where the program places some images (x, y, align, valign).
IMAGE_PLACES = {
    "LOGO": (8, 6, "left", "top"), "LOGO_DISABLED": (8, 6, "left", "top"),
    "MENU": (4, 4, "left", "middle"), "MAIN_TOOLBAR_SPLITTER": (0, 6, "left", "middle"),
    "MAIN_TOOLBAR_COMPACT_SPLITTER": (0, 3, "left", "middle"),
    "IMAGE_VIEWER_TOOLBAR_SPLITTER": (0, 6, "left", "middle"),
    # The player's time field, left of the seek slider (the player places
    # it by its offsets alone).
    "MP_TIMER_BACKGROUND": (8, 2, "left", "top"), "MPC_TIMER_BACKGROUND": (4, 1, "left", "top"),
    "MPF_TIMER_BACKGROUND": (10, 4, "left", "top"),
    "LIST_HEADER_ARROW_UP": (6, 0, "right", "middle"), "LIST_HEADER_ARROW_DOWN": (6, 0, "right", "middle"),
}

# Nine-piece backgrounds: (name, style, corner, edge, body, mode, fill, text).
# corner and edge are the thickness of the border pieces, body the size of
# the "bkgnd" piece (0: none); fill and text are palette names (None: none).
BACKGROUNDS = [
    ("TITLE_BAR_BK", "title", 4, 4, 16, 1, None, "text"),
    ("BORDER", "border", 4, 4, 0, 1, None, None),
    ("SCROLL_HORZ_THUMB", "thumb", 4, 4, 8, 1, None, None),
    ("SCROLL_HORZ_HOVER_THUMB", "thumb_hover", 4, 4, 8, 1, None, None),
    ("SCROLL_HORZ_CLICKED_THUMB", "thumb_pressed", 4, 4, 8, 1, None, None),
    ("SCROLL_VERT_THUMB", "thumb", 4, 4, 8, 1, None, None),
    ("SCROLL_VERT_HOVER_THUMB", "thumb_hover", 4, 4, 8, 1, None, None),
    ("SCROLL_VERT_CLICKED_THUMB", "thumb_pressed", 4, 4, 8, 1, None, None),
    ("MAIN_TAG_BK", "panel", 2, 2, 8, 1, "bar", "text"),
    ("MAIN_BK", "plain_window", 0, 0, 8, 0, "window", "text"),
    ("MAIN_LEFT_PANEL_BK", "panel", 2, 2, 8, 1, "panel", "text"),
    ("MAIN_RIGHT_PANEL_BK", "panel", 2, 2, 8, 1, "panel", "text"),
    ("MAIN_ITEMS_BK", "plain_panel", 0, 0, 8, 0, "panel", "text"),
    ("MAIN_PREVIEW_BK", "panel", 2, 2, 8, 1, "window", "text"),
    ("MAIN_MP_BK", "plain_bar", 0, 0, 8, 0, "bar", "text"),
    ("MAIN_PRINT_BK", "plain_window", 0, 0, 8, 0, "window", "text"),
    ("SELECTION", "selection", 3, 3, 8, 1, None, "accent_text"),
    ("SELECTION_2", "selection_soft", 3, 3, 8, 1, None, "text"),
    ("SHADOW", "shadow", 6, 6, 0, 1, None, None),
    ("EDIT", "field", 2, 2, 8, 1, "field", "text"),
    ("COMBOBOX", "field", 2, 2, 8, 1, "field", "text"),
    ("CAPTION", "caption", 2, 2, 8, 1, None, "text"),
    ("CAPTION_2", "caption_soft", 2, 2, 8, 1, None, "text_dim"),
    ("GROUP", "group", 4, 4, 0, 1, None, "text"),
    ("PROPERTIES_GROUP", "group", 4, 4, 0, 1, None, "text"),
    ("LIST_HEADER", "header", 2, 2, 8, 1, None, "text_dim"),
    ("PRINTING_TAG_BK", "panel", 2, 2, 8, 1, "bar", "text"),
    ("PRINTING_BK", "plain_window", 0, 0, 8, 0, "window", "text"),
    ("PRINTING_ITEMS_BK", "plain_panel", 0, 0, 8, 0, "panel", "text"),
    ("PRINTING_TITLE_BK", "caption", 2, 2, 8, 1, None, "text"),
    ("NETVIGATOR_BK", "panel", 2, 2, 8, 1, "panel", "text"),
    ("RECORDDISC_BK", "plain_window", 0, 0, 8, 0, "window", "text"),
    ("RECORDDISC_METER_BK", "field", 2, 2, 8, 1, "field", "text"),
    ("RECORDDISC_METER_FILL_BK", "meter_fill", 2, 2, 8, 1, "accent", "accent_text"),
]

# Sliders: (name, horizontal, track thickness, placement x, y, width, height, align).
SLIDERS = [
    ("SMOOTH_SCROLL_SLIDER", False, 4, 0, 0, 16, 120, "left"),
    ("MAIN_ZOOM_SLIDER", True, 4, 170, 14, 120, 12, "right"),
    ("MAIN_COMPACT_ZOOM_SLIDER", True, 4, 150, 8, 100, 12, "right"),
    ("VIEWER_ZOOM_SLIDER", True, 4, 224, 14, 120, 12, "right"),
    # The player's seek slider runs from x to the bar's right edge less
    # its width; its volume slider sits right of the buttons' row.
    ("MP_PROGRESS_SLIDER", True, 4, 100, 6, 8, 12, "left"),
    ("MP_VOLUME_SLIDER", True, 4, 78, 32, 70, 12, "right"),
    ("MPC_PROGRESS_SLIDER", True, 4, 82, 4, 4, 12, "left"),
    ("MPC_VOLUME_SLIDER", True, 4, 64, 26, 60, 12, "right"),
    ("MPF_PROGRESS_SLIDER", True, 6, 114, 9, 10, 14, "left"),
    ("MPF_VOLUME_SLIDER", True, 6, 88, 43, 80, 14, "right"),
]
SLIDER_THUMB = 12        # the thumb of the thinner sliders
SLIDER_THUMB_LARGE = 14  # the thumb of the full-screen player's sliders

# The browser's tab: three states of a left cap, a stretched middle and a
# right cap.
TAB = ("MAIN_TAG", 6, 8, 26)  # name, cap width, middle width, height

# The wait animation: frames of a spinner.
ANIMATION = ("WAIT_ANIMATION", 12, 24, 80)  # name, frames, size, milliseconds per frame

# Single values that are not colours.
VALUES = {"x_title": 34, "x_status": 8, "splitter_bar": 5, "splitter_edge": 1,
          "viewer_zoom_edit": (322, 10, 56, 20, "right"), "mp_timer": (96, 10, 84, 20)}
