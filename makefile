# Builds the Release engine through CMake and leaves it in this folder, the way
# distributed-testing workers build an engine:
#
#   make -j [EXE=vorn] [CXX=g++] [EVALFILE=/path/to/network.bin]
#   make install [PREFIX=/usr/local]
#
# EVALFILE is the network compiled into the engine (default train/nets/default.bin).
# Objects go to BUILD_DIR, one folder per compiler, so that switching CXX does not
# throw away the other compiler's build. The parallel job count is the one given
# to this make (-jN), else JOBS, else the number of processors.

EXE ?= vorn
EVALFILE ?=
PREFIX ?= /usr/local
NATIVE ?= ON
CMAKE ?= cmake
JOBS ?=
BUILD_DIR ?= build-make/$(subst /,_,$(CXX))

NETWORK := $(if $(EVALFILE),$(abspath $(EVALFILE)),$(CURDIR)/train/nets/default.bin)

.PHONY: all install clean

all:
	$(CMAKE) -S . -B '$(BUILD_DIR)' -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF \
	  -DCMAKE_CXX_COMPILER='$(CXX)' -DVORN_NETWORK_FILE='$(NETWORK)' -DVORN_NATIVE=$(NATIVE)
	@jobs='$(JOBS)'; \
	[ -n "$$jobs" ] || jobs=$$(echo " $$MAKEFLAGS " | sed -n 's/.* -j\([0-9][0-9]*\) .*/\1/p'); \
	[ -n "$$jobs" ] || jobs=$$(nproc 2>/dev/null || echo 4); \
	echo "building with $$jobs jobs"; \
	env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL $(CMAKE) --build '$(BUILD_DIR)' --target vorn --parallel $$jobs
	cp -f '$(BUILD_DIR)/vorn' '$(EXE)'

install: all
	$(CMAKE) --install '$(BUILD_DIR)' --prefix '$(PREFIX)'

clean:
	rm -rf '$(BUILD_DIR)'
	rm -f '$(EXE)'
