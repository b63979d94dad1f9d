#pragma once
// The program's own icons, drawn with QPainter at whatever size a control needs, so that
// they stay sharp at every screen density without image files.
//
// Toolbar icons are white on transparent; the rating pictures carry their colours (thumb up
// green, thumb down red, heart red, star amber). The three sharing pictures are rounded
// tiles in their service's colour with a white letter. The two navigation arrows are 36 x 64
// shapes: for them `size` is the height and the width follows the 36 : 64 ratio.

#include <QPixmap>
#include <QSize>
#include <QString>
#include <optional>

enum TVelkIcon {
  viFolder,        // path: click to change folder
  viExif,          // EXIF data
  viSort,
  viFilter,
  viFilterActive,  // the filter button while a rating filter is applied
  viHistory,       // link history
  viOptions,
  viRatings,
  viAbout,
  viPen,           // beside the user's e-mail address
  viThumbUp,       // rate-up button and the overlay's thumb-up picture
  viThumbDown,     // rate-down button and the overlay's thumb-down picture
  viVotes,
  viHeart,
  viStar,
  viArrowLeft,
  viArrowRight,
  viLocation,      // the EXIF panel's map pin: the picture has a recorded location
  viFacebook,      // sharing pictures, named "facebook", "twitter" and "linkedin"
  viTwitter,
  viLinkedIn,
  viDropbox,       // the upload service in the options' accounts
  viApp,           // the application's own icon
};
inline constexpr int kVelkIconCount = viApp + 1;

// The logical size of the icon drawn for `size`: size x size, except for the arrows.
QSize VelkIconSize(TVelkIcon which, int size);

// The icon at `size` logical pixels, drawn at size x devicePixelRatio device pixels and
// tagged with that ratio. Pixmaps are kept per icon, size and ratio; call from the
// user-interface thread only. A size below 1 gives a null pixmap.
QPixmap VelkIcon(TVelkIcon which, int size, qreal devicePixelRatio = 1.0);

// The icon that logic code names by text, such as a task dialog's picture button:
// "facebook", "twitter" or "linkedin". Unknown names give nothing.
std::optional<TVelkIcon> VelkIconNamed(const QString& name);
