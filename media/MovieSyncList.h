// The per-world movie list as worlds see it; the movie code implements it.
#pragma once

#include "Core/Containers.h"
#include "Core/MetaData.h"

namespace DrovaneEngine {

class CMovieChannel;

// The channels of one world that play; advanced once per frame. It points to channels that
// their owners keep: destroying the list neither stops nor deletes them.
class CMovieSyncList {
  MD_DECLARE_ROOT_CLASS(CMovieSyncList)
 public:
  CMovieSyncList() { msl_cmcMovies.SetAllocationStep(16); }
  CMovieSyncList(const CMovieSyncList& msl) : msl_cmcMovies(msl.msl_cmcMovies) {}
  CMovieSyncList& operator=(const CMovieSyncList& msl) {
    msl_cmcMovies = msl.msl_cmcMovies;
    return *this;
  }
  // Channels that still name the list find it gone.
  virtual ~CMovieSyncList();
  void AddMovieChannel(CMovieChannel* pmc);
  // Removes the first occurrence keeping the order; a channel not in the list is a guard breach.
  void RemoveMovieChannel(CMovieChannel* pmc);
  // Steps every channel listed when the pass starts, once each.
  virtual void UpdateList();
  // Movies go on playing while a world's lists are suspended.
  virtual void SuspendList() {}

  CDynamicContainer<CMovieChannel> msl_cmcMovies;  // not owned
};

}  // namespace DrovaneEngine
