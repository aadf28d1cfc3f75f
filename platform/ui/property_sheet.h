// Property sheets and pages. A sheet shows one page at a time under a tab control whose
// tabs can be removed and inserted again without touching the pages. A page's window is
// made when it first becomes active; a page saves its data (OnKillActive) when it is
// left and loads it again (OnSetActive) when it becomes active once more.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"

class CPropertySheet;

class CPropertyPage : public CDialog {
 public:
  explicit CPropertyPage(int templateId) : CDialog(templateId) {}

  virtual BOOL OnSetActive();   // loads the controls again, except the first time
  virtual BOOL OnKillActive();  // saves the controls; FALSE keeps the page
  virtual BOOL OnApply();
  virtual BOOL OnQueryCancel() { return TRUE; }
  virtual void OnReset() {}
  void OnOK() override {}
  void OnCancel() override {}
  BOOL PreTranslateMessage(MSG*) override { return FALSE; }  // the sheet takes the keys

 protected:
  BOOL DefaultCommand(WPARAM, LPARAM) override { return FALSE; }

 private:
  friend class CPropertySheet;
  bool firstSetActive_ = true;
};

struct PROPSHEETHEADER {
  uint32_t dwFlags = 0;
};

inline constexpr int AFX_IDC_TAB_CONTROL = 0x3020;
inline constexpr int ID_APPLY_NOW = 0x3021;
// The tab control tells its sheet that the user picked tab wParam.
inline constexpr UINT WM_SHEET_TAB_PICKED = 0x7F01;

class CPropertySheet : public CWnd {
 public:
  explicit CPropertySheet(std::string_view caption, CWnd* parent = nullptr, UINT selectPage = 0);
  ~CPropertySheet() override;

  void AddPage(CPropertyPage* page);
  int GetPageCount() const { return static_cast<int>(pages_.size()); }
  CPropertyPage* GetPage(int index) const;
  int GetPageIndex(const CPropertyPage* page) const;
  CPropertyPage* GetActivePage() const;
  int GetActiveIndex() const { return active_; }
  BOOL SetActivePage(int index);
  BOOL SetActivePage(CPropertyPage* page);
  CTabCtrl* GetTabControl() const;
  void SetTitle(std::string_view caption);

  virtual int DoModal();
  void EndDialog(int result);
  BOOL OnInitDialog() override;  // shows the start page
  BOOL PreTranslateMessage(MSG* msg) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  PROPSHEETHEADER m_psh;

 protected:
  BOOL DefaultCommand(WPARAM wParam, LPARAM lParam) override;
  void OnClose() override;

 private:
  void BuildFrame(HWND owner);
  bool CreatePage(CPropertyPage* page);
  int TabOf(const CPropertyPage* page) const;
  void OnTabPicked(int tab);

  std::string caption_;
  CWnd* parent_;
  UINT startPage_;
  std::vector<CPropertyPage*> pages_;
  int active_ = -1;
  bool modal_ = false;
  int result_ = -1;
  CRect pageRect_;
};
