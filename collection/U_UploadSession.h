#pragma once
// The collection's upload side: whether an upload runs, the quality of the pictures it
// makes, and the Dropbox token holder kept between runs. The upload operations, the worker
// and the share links grow here; the upload settings themselves are the program's
// settings (TAppSettings).
//
// Threads: the user-interface thread only.

#include "online/U_OAuth.h"

#include <cstdint>

class TUploadSession {
public:
  bool Uploading() const { return fUploading; }
  void SetUploading(bool v) { fUploading = v; }
  int32_t ImageQuality() const { return fImageQuality; }
  void SetImageQuality(int32_t v) { fImageQuality = v; }
  // The Dropbox client's token holder; its tokens are kept between runs by the window.
  TOAuthData& Dropbox() { return fDropbox; }

private:
  bool fUploading = false;
  int32_t fImageQuality = 92;  // the JPEG quality of resized uploads
  TOAuthData fDropbox;
};
