// The reference server's update folder: what --update-dir serves, and what it refuses.

#include "U_RatingServer.h"
#include "support/LocalRatingServer.h"
#include "support/TestFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>

namespace {

// The folder holds one plain file, a hidden file, a nested file and two links, one pointing
// outside and one staying inside, and a file sits next to the folder. Each refusal rule then has a
// case that would pass if that rule were missing.
TEST(UpdateFolderServer, ServesOnlyPlainFilesInsideTheFolder) {
  QTemporaryDir root;
  const QString folder = root.filePath("update");
  WriteFile(root, "update/velkora.php", "1.4.0.2\n");
  WriteFile(root, "update/.hidden", "secret");
  WriteFile(root, "update/sub/inner.txt", "inner");
  WriteFile(root, "outside.txt", "outside");
  // This link has a plain name but points outside the folder, so a check on the requested name
  // alone would serve the outside file.
  std::filesystem::create_symlink(root.filePath("outside.txt").toStdString(),
                                  (folder + "/link.txt").toStdString());
  // This link stays inside the folder and is expected to be served, so links are judged by where
  // they lead rather than refused outright.
  std::filesystem::create_symlink((folder + "/velkora.php").toStdString(),
                                  (folder + "/alias.php").toStdString());

  TLocalRatingServer server;
  ASSERT_TRUE(server.Running()) << server.Error().toStdString();
  httplib::Client client("127.0.0.1", server.Port());
  EXPECT_EQ(client.Get("/update/velkora.php")->status, 404);  // nothing served before it is set
  ASSERT_TRUE(server.SetUpdateFolder(folder));
  // The failed call must leave the folder set above in place, because the request that follows
  // still expects a 200.
  EXPECT_FALSE(server.SetUpdateFolder(root.filePath("missing")));

  const auto ok = client.Get("/update/velkora.php");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, "1.4.0.2\n");
  EXPECT_EQ(client.Get("/update/alias.php")->status, 200);  // a link that stays inside
  // Each path tries another way out or another kind of entry: plain and percent-encoded dot
  // segments, an encoded slash, a dotfile, a file one level down, a directory, the folder root, an
  // absent file, an outward link and an embedded NUL.
  for (const char* path :
       {"/update/../outside.txt", "/update/..%2Foutside.txt", "/update/%2e%2e/outside.txt", "/update/.hidden",
        "/update/sub/inner.txt", "/update/sub", "/update/link.txt", "/update/", "/update/missing.php",
        "/update/velkora.php%00.txt"}) {
    const auto refused = client.Get(path);
    ASSERT_TRUE(refused) << path;
    EXPECT_EQ(refused->status, 404) << path;
    // A 404 alone is not enough: the body is also checked, so an error page that echoes file
    // contents still fails.
    EXPECT_EQ(refused->body.find("outside"), std::string::npos) << path;
    EXPECT_EQ(refused->body.find("secret"), std::string::npos) << path;
  }
}

TEST(UpdateFolderServer, CommandLineTakesTheFolder) {
  TRatingServerOptions options;
  std::string error;
  EXPECT_EQ(ParseRatingServerArgs({"--update-dir", "/srv/update"}, options, error), TArgsResult::Run);
  EXPECT_EQ(options.UpdateDir, "/srv/update");
  // An empty value after '=' and a flag with no value at all are both errors, not an empty folder.
  EXPECT_EQ(ParseRatingServerArgs({"--update-dir="}, options, error), TArgsResult::Error);
  EXPECT_EQ(ParseRatingServerArgs({"--update-dir"}, options, error), TArgsResult::Error);
}

}  // namespace
