// Loaded into melt by the host tests (LD_PRELOAD): the thread that MLT's avformat consumer starts
// waits until the consumer reports itself running, so that melt renders on a loaded machine too.
//
// MLT 7.12's avformat consumer creates its thread first and sets its "running" property after. The
// thread opens the output, then renders while "running" is set. When the starting thread is held
// up between the two, as on a busy machine, the consumer thread finds "running" unset, writes
// nothing and marks the consumer stopped: melt then exits 0 without a frame, or, when its own
// "running" lands after that stop, waits for ever for a consumer that is already gone. Holding
// the consumer thread back until the flag is set gives the order the consumer expects; everything
// after the start (the frames, the render threads, the end) is melt's own.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef int (*CreateFn)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
typedef int (*GetIntFn)(void*, const char*);
typedef int (*VersionFn)(void);

// MLT's version numbers as mlt_version_get_int gives them: major << 16 | minor << 8 | revision.
#define MLT_FIRST_CHECKED 0x070000
#define MLT_LAST_CHECKED 0x070cff

struct ConsumerStart {
	void* (*routine)(void*);
	void* consumer;  // the mlt_consumer, which is its own property list
	GetIntFn get_int;
};

static void* start_when_running(void* arg) {
	struct ConsumerStart start = *(struct ConsumerStart*)arg;
	free(arg);
	const struct timespec tick = {0, 1000000};
	while (!start.get_int(start.consumer, "running")) nanosleep(&tick, NULL);
	return start.routine(start.consumer);
}

// The avformat module of a checked MLT: in those, its consumer's start is the module's only thread.
static int is_avformat_consumer(void* (*routine)(void*)) {
	Dl_info info;
	if (!dladdr((void*)routine, &info) || !info.dli_fname) return 0;
	const char* slash = strrchr(info.dli_fname, '/');
	if (strcmp(slash ? slash + 1 : info.dli_fname, "libmltavformat.so") != 0) return 0;
	VersionFn version = (VersionFn)dlsym(RTLD_DEFAULT, "mlt_version_get_int");
	return version && version() >= MLT_FIRST_CHECKED && version() <= MLT_LAST_CHECKED;
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*), void* arg) {
	CreateFn create = (CreateFn)dlsym(RTLD_NEXT, "pthread_create");
	if (!create) return EAGAIN;
	GetIntFn get_int = NULL;
	struct ConsumerStart* start = NULL;
	if (is_avformat_consumer(routine) && (get_int = (GetIntFn)dlsym(RTLD_DEFAULT, "mlt_properties_get_int")) &&
	    (start = malloc(sizeof *start))) {
		start->routine = routine;
		start->consumer = arg;
		start->get_int = get_int;
		const int err = create(thread, attr, start_when_running, start);
		if (err) free(start);
		return err;
	}
	return create(thread, attr, routine, arg);
}
