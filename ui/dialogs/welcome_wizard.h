// The welcome wizard of the browser's first opening: four pages (welcome
// with the browser's mode, file types, system choices, completion). The
// mode changes as soon as it is clicked; the file types, tray mode and the
// shortcuts are carried out only at Finish. Cancel on any page carries out
// nothing (a mode already clicked stays).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "atl/atl.h"

// What the pages choose for Finish; the wizard owns it, the pages point at it.
struct CWelcomeWizardChoices {
  int tray = 1;
  int desktop = 1;
  int startMenu = 1;
  int quickLaunch = 1;
  std::vector<int> fileTypes;
};

class CWelcomeWizardWelcomePage : public ATL::CPropertyPageImpl<CWelcomeWizardWelcomePage> {
 public:
  enum { IDD = 372 };
  enum : int { kFullMode = 1309, kCompactMode = 1310 };
  CWelcomeWizardWelcomePage();

  BEGIN_MSG_MAP(CWelcomeWizardWelcomePage)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  COMMAND_ID_HANDLER(kFullMode, OnMode)
  COMMAND_ID_HANDLER(kCompactMode, OnMode)
  CHAIN_MSG_MAP(ATL::CPropertyPageImpl<CWelcomeWizardWelcomePage>)
  END_MSG_MAP()

  BOOL OnSetActive();

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnMode(WORD, WORD id, HWND, BOOL&);
  std::wstring title_;
};

class CWelcomeWizardFileAssociationsPage : public ATL::CPropertyPageImpl<CWelcomeWizardFileAssociationsPage> {
 public:
  enum { IDD = 370 };
  enum : int { kList = 1010, kSelectAll = 1110, kRemoveAll = 1122 };
  CWelcomeWizardFileAssociationsPage();
  CWelcomeWizardChoices* choices = nullptr;  // the wizard's

  BEGIN_MSG_MAP(CWelcomeWizardFileAssociationsPage)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  COMMAND_ID_HANDLER(kSelectAll, OnCheckAll)
  COMMAND_ID_HANDLER(kRemoveAll, OnCheckAll)
  CHAIN_MSG_MAP(ATL::CPropertyPageImpl<CWelcomeWizardFileAssociationsPage>)
  END_MSG_MAP()

  BOOL OnSetActive();
  int OnWizardNext();

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnCheckAll(WORD, WORD id, HWND, BOOL&);
  std::wstring title_;
};

class CWelcomeWizardSystemPage : public ATL::CPropertyPageImpl<CWelcomeWizardSystemPage> {
 public:
  enum { IDD = 375 };
  enum : int { kTray = 1168, kStartMenu = 1196, kDesktop = 1157, kQuickLaunch = 1162 };
  CWelcomeWizardSystemPage();
  CWelcomeWizardChoices* choices = nullptr;  // the wizard's

  BEGIN_MSG_MAP(CWelcomeWizardSystemPage)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  CHAIN_MSG_MAP(ATL::CPropertyPageImpl<CWelcomeWizardSystemPage>)
  END_MSG_MAP()

  BOOL OnSetActive();
  int OnWizardNext();

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  std::wstring title_;
};

class CWelcomeWizardCompletionPage : public ATL::CPropertyPageImpl<CWelcomeWizardCompletionPage> {
 public:
  enum { IDD = 374 };
  CWelcomeWizardCompletionPage();
  CWelcomeWizardChoices* choices = nullptr;  // the wizard's

  BEGIN_MSG_MAP(CWelcomeWizardCompletionPage)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  CHAIN_MSG_MAP(ATL::CPropertyPageImpl<CWelcomeWizardCompletionPage>)
  END_MSG_MAP()

  BOOL OnSetActive();
  BOOL OnWizardFinish();

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  std::wstring title_;
};

class CWelcomeWizard : public ATL::CPropertySheetImpl<CWelcomeWizard> {
 public:
  CWelcomeWizard();
  CWelcomeWizard(const CWelcomeWizard&) = delete;
  CWelcomeWizard& operator=(const CWelcomeWizard&) = delete;

  CWelcomeWizardChoices choices;
  CWelcomeWizardWelcomePage welcome;
  CWelcomeWizardFileAssociationsPage associations;
  CWelcomeWizardSystemPage system;
  CWelcomeWizardCompletionPage completion;
};

// The application's wizard (SetWelcomeWizard): runs it modally over `owner`.
INT_PTR RunWelcomeWizard(HWND owner);

// The picture types checked on the wizard's first showing: .jpg, .tif,
// .gif, .bmp and .png.
bool IsWelcomeFileType(int id);
