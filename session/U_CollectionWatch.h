#pragma once
// The folder watch follows the collection: the folder it opens is watched (a catalog's
// pictures live in many folders, none of which is watched), and a picture or sidecar that
// another program changes has its item's rating read again.
//
// Threads: the user-interface thread.

class TFolderWatcher;
class TVelkFileList;

// Ties watch to files for as long as both live.
void WatchCollection(TFolderWatcher& watch, TVelkFileList& files);
