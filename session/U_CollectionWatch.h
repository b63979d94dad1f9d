#pragma once
// The folder watch follows the collection: the folder it opens is watched (a catalog's
// pictures live in many folders, none of which is watched), a picture or sidecar that
// another program changes has its item's rating read again, and pictures that appear in
// the folder (put back from the trash, copied or written by another program) are announced
// once the burst of them is over (TVelkFileList::PicturesAppeared), so that the window
// reads the folder again, keeping the picture shown.
//
// Threads: the user-interface thread.

class TFolderWatcher;
class TVelkFileList;

// Ties watch to files for as long as both live.
void WatchCollection(TFolderWatcher& watch, TVelkFileList& files);

// How long the watch waits after a picture appeared for the next one before it tells: a
// copy of many files is one announcement. Tests shorten it.
void SetAppearedPicturesDelay(int milliseconds);
