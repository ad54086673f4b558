// The skewed-holder scenario of the station driver: a holder whose mount
// stamps its files far off the other stations' clocks.
#pragma once

#include "breakers.h"

// The holder delivers through o.dirs[0] (of two or more), a mount whose
// client stamps files more than the stale age off the mount of the senders
// (o.dirs[1] and on), so that its lock looks stale to them by its time from
// the first look (else that is reported as a problem: nothing was tested);
// the senders answer Yes to breaking a stale lock and watch it as every
// station does (unchanged for LOCK_WATCH_RENEWALS renewals by their own
// clock). First the holder keeps its lock and renews it for holdSeconds
// while the senders wait: it must never be broken and the holder's delivery
// must go through. Then a holder is killed (SIGKILL) with its lock: the
// lock must be broken within the stale age and the watch, and the holder's
// message must not be there. Each time every sender's delivery must be
// there once. Returns 0 when every check held.
int RunSkewedHolder(const BreakOptions &o);
