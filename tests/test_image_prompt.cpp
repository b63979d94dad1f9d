/*
 * Tests that GetImagePrompt reports a prompt only when the metadata text is a JSON object that
 * starts with a brace and holds a "prompt" key. For JPEG that text is the user comment; for PNG it
 * is the "parameters" text chunk read from the file at the given path. A TIFF with the same
 * comment yields nothing. ExifPanelText then appends the prompt and the whole escaped text as
 * HTML.
 */
#include "loading/U_ImagePrompt.h"

#include "support/ImageFiles.h"
#include "support/TestFiles.h"

#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The empty path passed with these parameters leaves the user comment as the only place to look.
TImageParams Jpeg(const QString& userComment) {
  TImageParams p;
  p.FileType = ioJPEG;
  p.SetEXIF_Field(efUserComment, userComment);
  return p;
}

TEST(ImagePrompt, FoundOnlyInAJsonObjectWithAPrompt) {
  const struct {
    const char* Comment;
    bool Found;
    const char* Prompt;
  } cases[] = {
      {R"({"prompt": "a red fox in snow", "steps": 30})", true, "a red fox in snow"},
      {R"({"steps": 30})", false, ""},
      {R"({"prompt": )", false, ""},           // invalid JSON
      {R"(["prompt"])", false, ""},            // not an object
      {R"( {"prompt": "x"})", false, ""},      // must start with the brace
      {"", false, ""},
  };
  for (const auto& c : cases) {
    QString prompt, whole;
    EXPECT_EQ(GetImagePrompt(Jpeg(c.Comment), {}, prompt, whole), c.Found) << c.Comment;
    if (c.Found) {
      EXPECT_EQ(prompt, c.Prompt);
      EXPECT_EQ(whole, c.Comment);
    }
  }
  // Same valid comment, different file type: the type alone makes the lookup fail.
  TImageParams tiff = Jpeg(R"({"prompt": "x"})");
  tiff.FileType = ioTIFF;
  QString prompt, whole;
  EXPECT_FALSE(GetImagePrompt(tiff, {}, prompt, whole));
}

TEST(ImagePrompt, PngParametersChunk) {
  QTemporaryDir dir;
  const QString path = dir.filePath("gen.png");
  QImageWriter writer(path, "png");
  writer.setText("parameters", R"({"prompt": "lighthouse at dusk"})");
  ASSERT_TRUE(writer.write(GradientPattern(32, 32)));
  TImageParams p;
  p.FileType = ioPNG;
  QString prompt, whole;
  ASSERT_TRUE(GetImagePrompt(p, path, prompt, whole));
  EXPECT_EQ(prompt, "lighthouse at dusk");

  // The empty second line becomes a lone <br>, the first line is bold and large, and quotes in the
  // JSON become &quot;.
  const QString lines[4] = {"1/250s, f/5.6", "", "Focal: 50mm", "24.0 MP (6000 x 4000)"};
  EXPECT_EQ(ExifPanelText(lines, p, path),
            "<p><b><font size=\"12\">1/250s, f/5.6</font></b></p><br><p>Focal: 50mm</p><p>24.0 MP (6000 x 4000)</p>"
            "<p>Prompt: lighthouse at dusk</p><br><p>{&quot;prompt&quot;: &quot;lighthouse at dusk&quot;}</p>");
}

}  // namespace
