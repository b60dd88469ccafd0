// The asset functions that put a movie's files into the Flash kit's asset
// cache (CScaleformGFx, gasAssetCache) and take them out again.
//
// vCacheFlashAsset cuts the name at its first ".swf" and caches every file
// of the Flash folder whose name begins with what is left: from the
// mounted archives ("*flash\<name>*.*") when the engine reads from
// archives and has one mounted, else (or when the archives hold none of
// them) from the disc folder ("flash\<name>*.*"); then it reads every new
// cache entry into memory.
// So "Countdown.swf" caches "flash\Countdown.gfx" and any other
// "flash\Countdown..." file. vReleaseFlashAsset removes the same files and
// then empties the whole cache. A null name does nothing. Main thread only.
#pragma once

void vCacheFlashAsset(const char* name);
void vReleaseFlashAsset(const char* name);
