// The user settings as data: one line per registry value, in the order in
// which they are read. Each line expands both into a member of the settings
// record and into the descriptor that loads and saves it, so the name, the
// default, the rule and the saved flag are declared once.
//
//   SW(member, "Name", default on, saved)              switch: exactly 1 is on
//   NUM(member, "Name", default, saved)                number taken whole
//   CLAMP(member, "Name", default, low, high, saved)   number set to the nearer end
//   RANGE(member, "Name", default, low, high, saved)   number accepted only inside
//   CLR(member, "Name", default, saved)                colour reference 0x00BBGGRR
//   MILLI(member, "Name", saved)                       stored in thousandths
//   TXT(member, "Name", default, saved)                text of at most 260 characters
//
// Values with rules of their own ("Style", the two browser rectangles, the
// folders, "ExplorerDefaultTag", "OutuptSettingFilenamePath") are handled by
// the loader around the table, at the positions marked below.
#pragma once

// clang-format off
#define QM_SETTINGS_BEFORE_RECTS(SW, NUM, CLAMP, RANGE, CLR, MILLI, TXT) \
  SW(trayIcon, L"TrayIcon", false, true) \
  SW(explorerShowToolbar, L"ExplorerShowToolbar", true, true) \
  SW(explorerCompactShowToolbar, L"ExplorerCompactShowToolbar", true, true) \
  SW(explorerShowStatusBar, L"ExplorerShowStatusBar", true, true) \
  SW(explorerCompactShowStatusBar, L"ExplorerCompactShowStatusBar", true, true) \
  SW(explorerShowAddressBar, L"ExplorerShowAddressBar", true, true) \
  SW(explorerCompactShowAddressBar, L"ExplorerCompactShowAddressBar", true, true) \
  SW(explorerShowCaption, L"ExplorerShowCaption", true, false) \
  SW(explorerCompactShowCaption, L"ExplorerCompactShowCaption", true, true) \
  SW(explorerShowLeftPanel, L"ExplorerShowLeftPanel", true, true) \
  SW(explorerShowTopPanel, L"ExplorerShowTopPanel", true, true) \
  SW(explorerCompactShowTopPanel, L"ExplorerCompactShowTopPanel", true, true) \
  NUM(explorerPropertiesSplitterRestorePos, L"ExplorerPropertiesSplitterRestorePos", -1, true)

// These lines carry no commas or semicolons, so whatever macro is passed in for a kind has to end
// its own output, as the member macros of the settings record do with their semicolons. Those
// macros drop the default, leaving a fresh record at zero, false or empty text until values are
// filled in. A clamped thumbnail width of 500 becomes 300 and one of 10 becomes 25. Value names
// are the exact registry spelling: altering one, "OutuptSettingPaddingZero" included, would cut
// users off from what they have stored. Each line but the last needs its trailing backslash, or
// the list ends early.
#define QM_SETTINGS_AFTER_RECTS(SW, NUM, CLAMP, RANGE, CLR, MILLI, TXT) \
  CLAMP(sortBy, L"SortBy", 1, 1, 4, true) \
  CLAMP(sortOrder, L"SortOrder", 1, 1, 2, true) \
  SW(halftone, L"Halftone", true, false) \
  SW(explorerConfirmDeletion, L"ExplorerConfirmDeletion", true, true) \
  SW(explorerAlwaysOnTop, L"ExplorerAlwaysOnTop", false, true) \
  SW(explorerImagePreviewFull, L"ExplorerImagePreviewFull", true, true) \
  SW(explorerImagePreviewCompact, L"ExplorerImagePreviewCompact", true, true) \
  SW(explorerFolderPreviewFull, L"ExplorerFolderPreviewFull", true, true) \
  SW(explorerFolderPreviewCompact, L"ExplorerFolderPreviewCompact", true, true) \
  SW(explorerSaveConfirmation, L"ExplorerSaveConfirmation", true, true) \
  NUM(explorerCreateThumbnail, L"ExplorerCreateThumbnail", 0, true) \
  SW(explorerPreload, L"ExplorerPreload", true, false) \
  SW(explorerCacheBehind, L"ExplorerCacheBehind", true, false) \
  SW(explorerBatchProcessedSaveConfirmation, L"ExplorerBatchProcessedSaveConfirmation", true, true) \
  SW(explorerDetectNewDevice, L"ExplorerDetectNewDevice", true, true) \
  SW(explorerFindDlgDefMatchCase, L"ExplorerFindDlgDefMatchCase", false, true) \
  SW(explorerFindDlgDefLookInSubfolders, L"ExplorerFindDlgDefLookInSubfolders", false, true) \
  SW(explorerThumbnailCache, L"ExplorerThumbnailCache", true, true) \
  SW(thumbnailPaneShowSubfolder, L"ThumbnailPaneShowSubfolder", false, true) \
  SW(thumbnailPaneShowHeader, L"ThumbnailPaneShowHeader", true, true) \
  CLR(thumbnailPaneInsertMarkColor, L"ThumbnailPaneInsertMarkColor", 0x0000FF, false) \
  CLR(thumbnailPaneSelectionColor, L"ThumbnailPaneSelectionColor", 0xCCCCCC, true) \
  CLR(explorerPreviewBackgroundColor, L"ExplorerPreviewBackgroundColor", 0x505050, true) \
  CLAMP(explorerThumbnailWidth, L"ExplorerThumbnailWidth", 100, 25, 300, true) \
  CLAMP(explorerThumbnailHeight, L"ExplorerThumbnailHeight", 100, 25, 300, true) \
  CLAMP(explorerCompactThumbnailWidth, L"ExplorerCompactThumbnailWidth", 60, 25, 300, false) \
  CLAMP(explorerCompactThumbnailHeight, L"ExplorerCompactThumbnailHeight", 60, 25, 300, false) \
  CLAMP(explorerThumbnailXSpace, L"ExplorerThumbnailXSpace", 1, 0, 10, true) \
  CLAMP(explorerThumbnailYSpace, L"ExplorerThumbnailYSpace", 1, 0, 10, true) \
  SW(explorerThumbnailShowFolderView, L"ExplorerThumbnailShowFolderView", false, true) \
  NUM(explorerMainPaneSplitterPos, L"ExplorerMainPaneSplitterPos", 200, true) \
  NUM(explorerCompactMainPaneSplitterPos, L"ExplorerCompactMainPaneSplitterPos", 200, true) \
  NUM(explorerRightPaneSplitterPos, L"ExplorerRightPaneSplitterPos", 200, true) \
  NUM(explorerCompactRightPaneSplitterPos, L"ExplorerCompactRightPaneSplitterPos", 200, true) \
  SW(viewerShowToolbar, L"ViewerShowToolbar", true, true) \
  SW(viewerShowStatusBar, L"ViewerShowStatusBar", true, true) \
  SW(viewerShowNetvigator, L"ViewerShowNetvigator", true, true) \
  SW(viewerMPAutoPlay, L"ViewerMPAutoPlay", true, true) \
  SW(viewerMPRepeat, L"ViewerMPRepeat", false, true) \
  SW(explorerMPAutoPlay, L"ExplorerMPAutoPlay", false, true) \
  SW(explorerMPRepeat, L"ExplorerMPRepeat", false, true) \
  SW(explorerThumbnailShadow, L"ExplorerThumbnailShadow", true, false) \
  SW(explorerViewerShowShadow, L"ExplorerViewerShowShadow", false, true) \
  NUM(explorerMode, L"ExplorerMode", 1, true) \
  NUM(explorerListHeader1, L"ExplorerListHeader1", 400, true) \
  NUM(explorerListHeader2, L"ExplorerListHeader2", 80, true) \
  NUM(explorerListHeader3, L"ExplorerListHeader3", 200, true) \
  NUM(explorerListHeaderCompact1, L"ExplorerListHeaderCompact1", 200, true) \
  NUM(explorerListHeaderCompact2, L"ExplorerListHeaderCompact2", 50, true) \
  NUM(explorerListHeaderCompact3, L"ExplorerListHeaderCompact3", 100, true) \
  NUM(viewerLeft, L"ViewerLeft", 0, true) \
  NUM(viewerTop, L"ViewerTop", 0, true) \
  NUM(viewerRight, L"ViewerRight", 0, true) \
  NUM(viewerBottom, L"ViewerBottom", 0, true) \
  SW(viewerMaximized, L"ViewerMaximized", false, true) \
  CLAMP(viewerMouseWheel, L"ViewerMouseWheel", 0, 0, 2, true) \
  CLAMP(viewerMouseLDblClk, L"ViewerMouseLDblClk", 0, 0, 1, true) \
  NUM(viewerZoomType, L"ViewerZoomType", 4, true) \
  SW(viewerResizeFitImage, L"ViewerResizeFitImage", false, true) \
  SW(viewerConfirmDeletion, L"ViewerConfirmDeletion", true, true) \
  SW(viewerSaveConfirmation, L"ViewerSaveConfirmation", true, true) \
  SW(viewerRepeat, L"ViewerRepeat", true, true) \
  CLR(skinClr, L"SkinClr", 0, true) \
  CLR(viewerBackgroundClr, L"ViewerBackgroundClr", 0x505050, true) \
  SW(viewerFullscreen, L"ViewerFullscreen", false, true) \
  SW(viewerCloseReturnExplorer, L"ViewerCloseReturnExplorer", true, true) \
  SW(viewerPreload, L"ViewerPreload", true, false) \
  SW(viewerCacheBehind, L"ViewerCacheBehind", true, false) \
  SW(viewerShowShadow, L"ViewerShowShadow", true, true) \
  RANGE(outputEncoderType, L"OutuptSettingEncoderType", 1, 1, 11, true) \
  TXT(outputFilenamePrefix, L"OutuptSettingFilenamePrefix", L"PHOTO", true) \
  NUM(outputSequenceStartAt, L"OutuptSettingSequenceStartAt", 1, true) \
  NUM(outputPaddingZero, L"OutuptSettingPaddingZero", 4, true) \
  NUM(slideShowSequence, L"SlideShowSequence", 0, true) \
  SW(slideShowRepeat, L"SlideShowRepeat", true, true) \
  CLAMP(slideShowDelay, L"SlideShowDelay", 3000, 100, 1000000, true) \
  SW(slideShowFullscreen, L"SlideShowFullscreen", true, true) \
  SW(slideShowCaption, L"SlideShowCaption", false, true) \
  NUM(slideShowPlay, L"SlideShowPlay", 0, true) \
  SW(brightnessContrastDialogPreview, L"BrightnessContrastDialogPreview", true, true) \
  SW(brightnessContrastDialogCompare, L"BrightnessContrastDialogCompare", true, true) \
  SW(colorBalanceDialogPreview, L"ColorBalanceDialogPreview", true, true) \
  SW(colorBalanceDialogCompare, L"ColorBalanceDialogCompare", true, true) \
  SW(hueSaturationDialogPreview, L"HueSaturationDialogPreview", true, true) \
  SW(hueSaturationDialogCompare, L"HueSaturationDialogCompare", true, true) \
  SW(posterizeDialogPreview, L"PosterizeDialogPreview", true, true) \
  SW(posterizeDialogCompare, L"PosterizeDialogCompare", true, true) \
  NUM(jpegQuality, L"JPEGQuality", 85, true) \
  SW(jpegOptimizeCoding, L"JPEGOptimizeCoding", true, true) \
  SW(jpegBaseline, L"JPEGBaseline", true, true) \
  SW(jpegPreserveMetadata, L"JPEGPreserveMetadata", true, true) \
  SW(pngInterlace, L"PNGInterlace", false, true) \
  SW(marqueeDimensions, L"MarqueeDimensions", false, true) \
  MILLI(marqueeWidth, L"MarqueeWidth", true) \
  MILLI(marqueeHeight, L"MarqueeHeight", true) \
  SW(folderPreviewActivate, L"FolderPreviewActivate", true, true) \
  SW(folderPreviewCtrlActivate, L"FolderPreviewCtrlActivate", true, true) \
  NUM(folderPreviewHoverTime, L"FolderPreviewHoverTime", 25, true) \
  NUM(folderPreviewThumbnails, L"FolderPreviewThumbnails", 4, true) \
  SW(imagePreviewActivate, L"ImagePreviewActivate", true, true) \
  SW(imagePreviewCtrlActivate, L"ImagePreviewCtrlActivate", true, true) \
  NUM(imagePreviewHoverTime, L"ImagePreviewHoverTime", 250, true) \
  SW(videoMute, L"VideoMute", false, true) \
  NUM(videoVolume, L"VideoVolume", 100, true)
// clang-format on
