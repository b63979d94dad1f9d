#pragma once
// The marks a user puts on a picture: today the personal star rating (-1 rejected,
// 0 unrated, 1 to 5 stars). One value travels through the rating commands, the writer
// and the reading of the picture's files, so that a further mark (a colour label) joins
// it here without changing a signature that carries it.
//
// Not the community votes: a vote is a change of the service's counters, not a mark.

#include <algorithm>
#include <cstdint>

struct TPictureMarks {
  int32_t Rating = 0;

  static TPictureMarks Stars(int32_t rating) { return TPictureMarks{rating}; }
  // The rating within the scale, as the files store it.
  int32_t StoredRating() const { return std::clamp<int32_t>(Rating, -1, 5); }

  friend bool operator==(const TPictureMarks&, const TPictureMarks&) = default;
};
