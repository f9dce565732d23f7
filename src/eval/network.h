// The network record, its file format, and loading it.
#pragma once

#include <cstddef>
#include <cstdint>

struct Network {
  int16_t formatTag;
  int16_t weightScale;
  int16_t weightLimit;   // below 128: the file stores one signed byte per weight
  int16_t outputScale;
  int32_t kingBuckets;   // 1 or 2
  int16_t perspectiveFlag;
  int32_t hiddenSize;    // both perspectives together
  int16_t reserved1, reserved2;
  int32_t outputBuckets;
  int32_t weightCount;
  int16_t* weights;      // first layer, output layer, hidden biases
  int16_t* firstLayer;
  int16_t* outputLayer;
  int16_t* biases;
};

extern Network Net;

constexpr int NETWORK_HEADER_SIZE = 24;
constexpr int NETWORK_NAME_SIZE = 32;
constexpr int FEATURES_PER_BUCKET = 768;
constexpr int OUTPUT_BUCKET_SLOTS = 8;

// The image compiled into the program: a 32-byte name field and a network file; size 0 when none.
extern const unsigned char EmbeddedNetworkImage[];
extern const size_t EmbeddedNetworkSize;

// Loads the network named by the NN_File setting; on failure the previous one stays in force.
void LoadNetwork();

// Counts networks put in force; an accumulator built for another one is rebuilt.
extern uint32_t NetworkGeneration;

// Whether a network is in force; without one the hand-crafted evaluation is used.
bool NetworkLoaded();

// Writes the network in force in the file format; false when the file cannot be written.
bool WriteNetworkFile(const char* path);
// The same for any network record whose weights are in the file order.
bool WriteNetwork(const Network& net, const char* path);

void FreeNetwork();
