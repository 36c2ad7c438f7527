// What the live-preview adjustment dialogs share: the preview worker, the
// preview and compare switches, OK, Cancel and the restore of the working
// copy.
#include <cstring>

#include "app/application.h"
#include "app/pictures/image_cache.h"
#include "imaging/image.h"
#include "ui/dialogs/adjustment_dialogs.h"
#include "ui/dialogs/value_fields.h"

// valuesLock guards the values and the change counters; passLock_ is held for a whole filter pass.
// The worker takes valuesLock while holding passLock_, so code that holds valuesLock must not wait
// for passLock_.
CAdjustmentDialogBase::CAdjustmentDialogBase() {
  InitializeCriticalSection(&valuesLock);
  InitializeCriticalSection(&passLock_);
}

CAdjustmentDialogBase::~CAdjustmentDialogBase() {
  // The window normally ended the worker; a dialog that never ran has none.
  if (workerThread_) StopWorker(true);
  DeleteCriticalSection(&passLock_);
  DeleteCriticalSection(&valuesLock);
}

void CAdjustmentDialogBase::LoadSwitches(HWND dialog) {
  dialog_ = dialog;
  previewOn = Remembered().preview ? 1 : 0;
  compareOn = Remembered().compare ? 1 : 0;
  CheckDlgButton(dialog_, kPreviewBox, previewOn ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog_, kCompareBox, compareOn ? BST_CHECKED : BST_UNCHECKED);
}

// Called after LoadSwitches, whose switches it acts on. The stop flags are reset before the thread
// exists, because the worker reads them. Until initialised is set, clicks on the two boxes are
// ignored.
void CAdjustmentDialogBase::StartPreview() {
  initialised = true;
  if (compareOn) SetCompare(true);
  stopWorker_ = false;
  discard_ = false;
  workerThread_ = CreateThread(nullptr, 0, WorkerMain, this, 0, nullptr);
  if (WakesAtStart() && previewOn) WakeWorker();
}

// changes_ counts real changes only, so storing the same value again does not call for another
// pass at OK.
void CAdjustmentDialogBase::StoreValue(int& field, int value) {
  EnterCriticalSection(&valuesLock);
  if (field != value) {
    field = value;
    changes_++;
  }
  LeaveCriticalSection(&valuesLock);
}

void CAdjustmentDialogBase::ValuesChanged() {
  if (previewOn) WakeWorker();
}

bool CAdjustmentDialogBase::ReadRangedEdit(int id, int min, int max, int* value) {
  int read = 0;
  bool ok = ReadIntField(dialog_, id, min, max, &read);
  // The value is stored even when the check fails; the result only tells the caller whether it was
  // acceptable.
  StoreValue(*value, read);
  return ok;
}

void CAdjustmentDialogBase::WakeWorker() {
  AcquireSRWLockExclusive(&wakeLock_);
  // The flag keeps a request made while the worker is busy, which the condition variable alone
  // would lose. Several requests during one pass merge into a single further pass.
  wakeAsked_ = true;
  ReleaseSRWLockExclusive(&wakeLock_);
  WakeConditionVariable(&wake_);
}

// The flag is tested in a loop because a condition variable can wake without a request, and it is
// cleared under the same lock that sets it.
void CAdjustmentDialogBase::WaitForWake() {
  AcquireSRWLockExclusive(&wakeLock_);
  while (!wakeAsked_) SleepConditionVariableSRW(&wake_, &wakeLock_, INFINITE, 0);
  wakeAsked_ = false;
  ReleaseSRWLockExclusive(&wakeLock_);
}

DWORD WINAPI CAdjustmentDialogBase::WorkerMain(void* self) {
  static_cast<CAdjustmentDialogBase*>(self)->RunWorker();
  return 0;
}

void CAdjustmentDialogBase::RunWorker() {
  for (;;) {
    WaitForWake();
    // Read once per round, so a stop that arrives later is handled in the next round; StopWorker's
    // wake request guarantees that there is one.
    bool stopping = stopWorker_;
    EnterCriticalSection(&passLock_);
    bool pass = previewOn && !discard_ && sourceImage && workingImage;
    if (pass && stopping) {
      // OK: one more pass only when the last one did not see the final values.
      EnterCriticalSection(&valuesLock);
      pass = passedChanges_ != changes_ || !lastPassOk_;
      LeaveCriticalSection(&valuesLock);
    }
    if (pass) {
      AbortFlag() = 0;
      EnterCriticalSection(&valuesLock);
      CopyValuesIntoFilter();
      // Taken under the same lock as the values, so the count matches what the filter received. If
      // changes_ is 5 here and 6 when Apply returns, passedChanges_ becomes 5 and the pass at OK
      // still runs.
      long seen = changes_;
      LeaveCriticalSection(&valuesLock);
      bool ok = PreviewFilter().Apply(workingImage, sourceImage);
      EnterCriticalSection(&valuesLock);
      passedChanges_ = seen;
      lastPassOk_ = ok;
      LeaveCriticalSection(&valuesLock);
    }
    LeaveCriticalSection(&passLock_);
    if (stopping) return;
  }
}

void CAdjustmentDialogBase::RepaintBand(const void* self, int32_t, int32_t firstRow, int32_t width, int32_t rows) {
  auto* dialog = static_cast<const CAdjustmentDialogBase*>(self);
  if (dialog->imageView) {
    // The band's bottom is exclusive: firstRow 32 with 16 rows covers 32 to 48.
    RECT band = {0, firstRow, width, firstRow + rows};
    dialog->imageView->QueueRepaint(band);
  }
}

void CAdjustmentDialogBase::RepaintWholeView() {
  if (imageView && imageView->m_hWnd) InvalidateRect(imageView->m_hWnd, nullptr, TRUE);
}

// With discard, a running pass is told to abort and no new one starts; without it, the worker may
// first make a last pass with the final values. Both flags are set before the wake so that the
// woken worker sees them. The wait handles no messages, so a pass must not send one to a window of
// the calling thread.
void CAdjustmentDialogBase::StopWorker(bool discard) {
  if (!workerThread_) return;
  if (discard) {
    discard_ = true;
    AbortFlag() = 1;
  }
  stopWorker_ = true;
  WakeWorker();
  WaitForSingleObject(workerThread_, INFINITE);
  CloseHandle(workerThread_);
  workerThread_ = nullptr;
}

void CAdjustmentDialogBase::RestoreWorkingCopy() {
  if (!sourceImage || !workingImage || sourceImage->IsEmpty() || workingImage->IsEmpty()) return;
  // The copy below uses the source's size for both buffers, so it needs them equal.
  if (sourceImage->GetImageSize() != workingImage->GetImageSize()) return;
  EnterCriticalSection(&workingImage->lock);
  std::memcpy(workingImage->bits, sourceImage->bits, sourceImage->GetImageSize());
  // The filters change an 8-bit picture's palette, not its indices.
  if (sourceImage->palette && workingImage->palette && sourceImage->colorCount == workingImage->colorCount) {
    std::memcpy(workingImage->palette, sourceImage->palette, sizeof(RgbaColor) * size_t(sourceImage->colorCount));
    workingImage->UpdateColorTable();
  }
  LeaveCriticalSection(&workingImage->lock);
  RepaintWholeView();
}

void CAdjustmentDialogBase::SetPreview(bool on) {
  if (on) {
    previewOn = 1;
    WakeWorker();
    return;
  }
  // Cleared before waiting for passLock_, so that a pass which has not yet checked the switch is
  // skipped and cannot overwrite the restored picture.
  previewOn = 0;
  AbortFlag() = 1;
  EnterCriticalSection(&passLock_);  // the running pass has stopped
  RestoreWorkingCopy();
  LeaveCriticalSection(&passLock_);
}

// Without an owner frame only the switch is kept. Switching on without a source picture sends
// null, the same as switching off.
void CAdjustmentDialogBase::SetCompare(bool on) {
  compareOn = on ? 1 : 0;
  if (!ownerFrame) return;
  if (on && sourceImage) {
    theApp.AddImageRef(sourceImage);
    SendMessageW(ownerFrame, WM_SHOWCOMPAREIMAGE, WPARAM(sourceImage), 0);
  } else {
    SendMessageW(ownerFrame, WM_SHOWCOMPAREIMAGE, 0, 0);
  }
}

// A failed ReadValues returns before anything is stored or stopped, so the preview goes on. After
// StopWorker the thread has ended, and lastPassOk_ can be read without the lock.
bool CAdjustmentDialogBase::OnOk() {
  if (!ReadValues()) return false;
  Remembered().preview = previewOn == 1;
  Remembered().compare = compareOn == 1;
  StopWorker(false);
  if (previewOn) {
    // A preview that could not filter the picture holds no result.
    applied = lastPassOk_;
    if (applied && workingImage) workingImage->SetModified(true);
  }
  return true;
}

// TRUE means the message is finished here; FALSE lets the caller carry on with it, which OK and
// Cancel need after their work here.
BOOL CAdjustmentDialogBase::ProcessAdjustmentMessage(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
  result = 0;
  if (message == WM_DESTROY) {
    if (workerThread_) StopWorker(true);
    // This clears compareOn, but OnOk has already stored the remembered choice by then.
    if (compareOn) SetCompare(false);
    return FALSE;
  }
  if (message != WM_COMMAND) return FALSE;
  WORD id = LOWORD(wParam), code = HIWORD(wParam);
  if (id == IDOK) return OnOk() ? FALSE : TRUE;  // a failed check keeps the dialog open
  if (id == IDCANCEL) {
    // The worker has to end first, or a running pass could write into the picture after it was
    // restored.
    StopWorker(true);
    RestoreWorkingCopy();
    return FALSE;
  }
  if (code != BN_CLICKED || !initialised) return FALSE;
  if (id == kPreviewBox) {
    SetPreview(IsDlgButtonChecked(dialog_, kPreviewBox) == BST_CHECKED);
    return TRUE;
  }
  if (id == kCompareBox) {
    SetCompare(IsDlgButtonChecked(dialog_, kCompareBox) == BST_CHECKED);
    return TRUE;
  }
  return FALSE;
}
