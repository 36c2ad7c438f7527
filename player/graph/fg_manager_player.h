// CFGManagerPlayer: the builder the player view makes for every file it
// plays through DirectShow. It is the builder with the player's own table,
// plus the system's VMR-7 in windowed mode above every registered video
// renderer (at the top registered video renderer merit plus 0x100; under
// Wine the plain Video Renderer in its place, and the registrations of the
// VMR-7 and of the plain renderer blocked), and it
// refuses to connect the system MPEG-2 demultiplexer's output pins while
// they report no positive duration.
//
// CFGManagerDVD: the player builder whose source is a DVD navigator pointed
// at the disc's folder; before Windows 5.1 the Overlay Mixer just below
// the VMR-7, and one registered filter blocked.
#pragma once

#include "fg_manager_custom.h"

// The system renderer that takes the view's decoded video: the VMR-7 in
// windowed mode, except under Wine. Wine's VMR-7 draws with Direct3D, and
// Direct3D pictures there never reach the screen (measured under Xvfb: the
// renderer's child window stays black while the graph plays, and a bare
// Direct3D 9 device's cleared and presented window shows nothing either);
// its plain Video Renderer draws with GDI and shows every frame.
const CLSID& WindowedVideoRendererClass();

class CFGManagerPlayer : public CFGManagerCustom {
 public:
  CFGManagerPlayer(LPCTSTR name, LPUNKNOWN owner, UINT sourceOptions, UINT transformOptions, HWND videoWindow);
  ~CFGManagerPlayer() override;

  STDMETHODIMP ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* mt) override;

  UINT64 GetTopVideoRendererMerit() const { return m_topVideoMerit; }

 protected:
  HWND m_videoWindow;
  UINT64 m_topVideoMerit = 0x0000008000000000ull;  // MERIT_PREFERRED
};

class CFGManagerDVD : public CFGManagerPlayer {
 public:
  CFGManagerDVD(LPCTSTR name, LPUNKNOWN owner, UINT sourceOptions, UINT transformOptions, HWND videoWindow);
  ~CFGManagerDVD() override;

  // The location of a disc or a folder; the play list is not used.
  STDMETHODIMP RenderFile(LPCWSTR file, LPCWSTR playList) override;
  // Creates the navigator, adds it as "DVD Navigator" (the filter name is
  // not used) and points it at the location's folder.
  STDMETHODIMP AddSourceFilter(LPCWSTR file, LPCWSTR filterName, IBaseFilter** filter) override;
};
