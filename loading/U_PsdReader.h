#pragma once
// Reads the merged (composite) picture that Photoshop stores after the layers of a PSD or
// PSB file: 8- and 16-bit RGB, grey, duotone, CMYK, indexed and 1-bit bitmap pictures, raw
// or PackBits-compressed. Layers, masks and extra channels are not read.

#include <QImage>
#include <QString>
#include <atomic>
#include <cstddef>

struct TPsdInfo {
  int Version = 0;    // 1 PSD, 2 PSB
  int Width = 0;
  int Height = 0;
  int Channels = 0;
  int Depth = 0;      // bits per channel
  int ColorMode = 0;  // 0 bitmap, 1 grey, 2 indexed, 3 RGB, 4 CMYK, 7 multichannel, 8 duotone, 9 Lab
};

enum class TPsdStatus { Ok, Failed, Aborted };

// The file header only (the first 26 bytes).
bool ReadPsdHeader(const uchar* data, size_t size, TPsdInfo& info, QString* error);

// Decodes the merged picture into a Format_RGB32 image. Every length in the file is checked
// against the data before anything is allocated for it.
TPsdStatus ReadPsdImage(const uchar* data, size_t size, QImage& image, TPsdInfo* info,
                        const std::atomic<bool>* abort, QString* error);
