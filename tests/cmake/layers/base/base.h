// The lowest library's header: it names no other library.
#pragma once
