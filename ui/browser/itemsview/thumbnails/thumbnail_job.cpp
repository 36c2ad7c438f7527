/*
 * Makes one thumbnail on a worker thread and reports the outcome to the view. The thread function
 * tries the cached base entry first, then a video frame or a decode of the file, and stores the
 * result for the box, as a base entry (box 0 x 0), or both. Finish then drops older copies, takes
 * the job off the shared list and updates the item's state. The view is touched only under the
 * item lock and only while the stop flag is clear.
 */
#include "ui/browser/itemsview/thumbnails/thumbnail_job.h"

#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <ctime>

#include "app/application.h"
#include "app/catalog/thumbnail_cache.h"
#include "app/items/file_kinds.h"
#include "app/pictures/open_here.h"
#include "imaging/image.h"
#include "imaging/image_format.h"
#include "ui/browser/itemsview/items_view.h"
#include "ui/browser/itemsview/thumbnails/thumbnail_shared.h"
#include "ui/browser/itemsview/thumbnails/thumbnail_workers.h"

namespace {

std::atomic<ThumbnailJobProbe> g_probe{nullptr};
constexpr COLORREF kWhite = 0xFFFFFF;

CImage* MakeFor(CImage* source, int width, int height) {
  CThumbnailRequest request;
  request.source = source;
  request.width = width;
  request.height = height;
  request.background = kWhite;
  return MakeThumbnailImage(request);
}

// An image can exist and still be unusable: a decode that is unfinished, cut short or cancelled
// must not reach the cache.
bool DecodedWell(const CImage* image) {
  return !image->loading && image->complete && !image->cancelled && !image->IsEmpty();
}

}  // namespace

void SetThumbnailJobProbe(ThumbnailJobProbe probe) { g_probe = probe; }

bool StartThumbnailJob(ThumbnailJob* job) { return RunOnThumbnailWorker(ThumbnailJobThread, job); }

// False also when the view is stopping or the item is gone, so the job then decodes in full. After
// a preview the item carries IIS_PROVISIONAL, which makes the next job for it a full decode.
bool ThumbnailJob::WantsPreview() {
  CriticalSectionLock hold(shared->itemLock);
  if (shared->stop) return false;
  CItemsViewCtrl* view = shared->view;
  int index = view->m_lists.FindItem(filePath.c_str());
  if (index < 0 && !entryPath.empty()) index = view->m_lists.FindItem(entryPath.c_str());
  if (index < 0 || size_t(index) >= view->m_states.size()) return false;
  return !(view->m_states[size_t(index)] & IIS_PROVISIONAL);
}

void ThumbnailJob::Finish(bool success, bool video, bool preview) {
  // One hold for leaving the list and changing the state: the view frees its
  // arrays only once the list is empty, or after it set the stop flag.
  // What the view keeps of this item is older than what was just stored.
  shared->kept.Drop(Key());
  shared->readAhead.Drop(filePath);
  // For an archive entry Key() is the entry path, so the extracted copy's path needs a drop of its
  // own.
  if (!entryPath.empty()) shared->kept.Drop(filePath);
  CriticalSectionLock hold(shared->itemLock);
  shared->jobs.erase(std::remove(shared->jobs.begin(), shared->jobs.end(), this), shared->jobs.end());
  // Cuts short the scheduler's 100 ms wait, so a free job slot is used at once.
  if (shared->jobEnded.IsValid()) SetEvent(shared->jobEnded);
  if (shared->stop) return;
  CItemsViewCtrl* view = shared->view;
  int index = view->m_lists.FindItem(filePath.c_str());
  if (index < 0 && !entryPath.empty()) index = view->m_lists.FindItem(entryPath.c_str());
  if (index < 0 || size_t(index) >= view->m_states.size()) return;
  uint32_t& state = view->m_states[size_t(index)];
  if (success) {
    state = (state | IIS_LOADED | IIS_REDRAW) & ~(IIS_LOADING | IIS_NOTCACHED);
    // Height in the upper 16 bits, width in the lower: 200 x 150 gives 150 << 16 | 200, or
    // 0x009600C8.
    view->m_sizes[size_t(index)] = uint32_t(resultHeight) << 16 | (uint32_t(resultWidth) & 0xFFFF);
    if (preview) {
      // Once a complete scan is done, the scheduler clears IIS_LOADED on provisional items, which
      // brings them back for a full decode.
      state |= IIS_PROVISIONAL;
    } else {
      state = (state | IIS_FINAL) & ~IIS_PROVISIONAL;
    }
    view->ArmRepaintLocked();
  } else if (video || (state & IIS_RETRY)) {
    // A video fails for good at once; other files fail on the second unsuccessful job, when
    // IIS_RETRY is already set.
    state = (state | IIS_FAILED) & ~(IIS_LOADING | IIS_PROVISIONAL);
  } else {
    state = (state | IIS_RETRY) & ~IIS_LOADING;
  }
  // An item that is retried is counted at each ending, so the count is capped at the number of
  // items.
  view->m_finished = std::min(view->m_finished + 1, view->m_itemCount);
}

DWORD WINAPI ThumbnailJobThread(void* param) {
  ThumbnailJob* job = static_cast<ThumbnailJob*>(param);
  if (ThumbnailJobProbe probe = g_probe) probe(true, job->filePath.c_str());
  const wchar_t* path = job->filePath.c_str();
  // Points into the job's own string, so it is valid only until the job is deleted.
  const wchar_t* key = job->Key().c_str();
  int boxWidth = job->boxWidth, boxHeight = job->boxHeight;
  bool video = IsVideoFile(path);
  bool success = false;
  bool preview = false;
  auto record = [&](const CImage* image) {
    job->resultWidth = image->width;
    job->resultHeight = image->height;
  };
  // Store a thumbnail for the box made from `source`; true when it was made.
  auto storeAtBox = [&](CImage* source) {
    CImage* thumbnail = MakeFor(source, boxWidth, boxHeight);
    if (!thumbnail) return false;
    theApp.StoreThumbnail(key, thumbnail, boxWidth, boxHeight);
    record(thumbnail);
    thumbnail->Release();
    return true;
  };
  if (CImage* base = theApp.GetCachedThumbnail(path, 0, 0, kWhite, false)) {
    success = storeAtBox(base);
    theApp.ReleaseImage(base);
  } else if (video) {
    // COM is set up per thread, and the matching CoUninitialize below is reached even when the
    // grab throws.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    try {
      if (CImage* frame = theApp.GrabVideoThumbnail(path)) {
        theApp.StoreThumbnail(key, frame, 0, 0);
        // A frame that fits the box needs no second entry: the base entry just stored serves as
        // its thumbnail.
        if (frame->width > boxWidth || frame->height > boxHeight) {
          success = storeAtBox(frame);
        } else {
          record(frame);
          success = true;
        }
        frame->Release();
      }
    } catch (...) {
      success = false;
    }
    CoUninitialize();
  } else {
    ImageFormat format = GetImageFormatFromPath(path);
    if (IsRawImageFormat(format)) preview = job->WantsPreview();
    CImage* image = nullptr;
    // This job already runs on a thread of its own: decode here rather than
    // start a decoder thread and wait for it. A RAW file's embedded preview
    // goes through the cache's decoder, which alone knows that road.
    for (int attempt = 0; attempt < 3 && !image; attempt++)
      image = preview ? theApp.OpenImage(path, boxWidth, boxHeight, 0.0, true, false, false)
                      : OpenImageHere(path, boxWidth, boxHeight);
    if (image) {
      time_t began = time(nullptr);
      // Waits at most about a minute for an image still loading, and gives up early when the view
      // stops.
      while (time(nullptr) - began < 60 && !job->shared->stop && image->loading) {
        if (image->decodeThread && WaitForSingleObject(image->decodeThread, 100) == WAIT_OBJECT_0) break;
        Sleep(100);
      }
      if (DecodedWell(image)) {
        if (image->width <= boxWidth && image->height <= boxHeight) {
          // Stored whole as the base entry; the scheduler finds it by its second lookup, which
          // asks for 0 x 0.
          theApp.StoreThumbnail(key, image, 0, 0);
          record(image);
          success = true;
        } else if (format == kFormatJpeg || preview) {
          // Only the box entry is stored here, so an oversized preview never becomes the base for
          // other sizes.
          success = storeAtBox(image);
        } else {
          // Big pictures keep a base of at least 300 x 300, so another box
          // size is made from the cache instead of the file.
          CImage* base = MakeFor(image, std::max(boxWidth, 300), std::max(boxHeight, 300));
          if (base) {
            theApp.StoreThumbnail(key, base, 0, 0);
            // For a 120 x 120 box the base is made for 300 x 300 and the box entry from that base.
            // With fitAll the scheduler looks up only the base entry, so no box entry is made.
            if ((base->width > boxWidth || base->height > boxHeight) && !job->fitAll) {
              success = storeAtBox(base);
            } else {
              record(base);
              success = true;
            }
            base->Release();
          }
        }
      }
      if (preview) {
        image->Release();
      } else {
        theApp.ReleaseImage(image);
      }
    }
  }
  if (ThumbnailJobProbe probe = g_probe) probe(false, job->filePath.c_str());
  // Finish comes before the delete: it takes the job's pointer off the shared list, and the job's
  // reference keeps the shared block and its lock alive meanwhile.
  job->Finish(success, video, preview);
  delete job;
  return 0;
}
