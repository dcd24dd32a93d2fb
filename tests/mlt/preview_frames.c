/* A preview as an editor's monitor pulls it: every frame of an MLT document asked for at a size of
 * its own (smaller than the profile), in RGBA, written as raw frames.
 *   preview_frames DOC WIDTH HEIGHT OUT
 * Exits 1 when the document cannot be loaded or a frame has no image of that size. */
#include <framework/mlt.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
	if (argc != 5) {
		fprintf(stderr, "usage: preview_frames DOC WIDTH HEIGHT OUT\n");
		return 2;
	}
	const int want_w = atoi(argv[2]), want_h = atoi(argv[3]);
	if (!mlt_factory_init(NULL)) return 1;
	mlt_profile profile = mlt_profile_init(NULL);
	mlt_producer producer = profile ? mlt_factory_producer(profile, "xml", argv[1]) : NULL;
	FILE* out = fopen(argv[4], "wb");
	int status = producer && out ? 0 : 1;
	if (status) fprintf(stderr, "preview_frames: cannot load %s or write %s\n", argv[1], argv[4]);
	const int length = producer ? mlt_producer_get_playtime(producer) : 0;
	for (int i = 0; !status && i < length; ++i) {
		mlt_frame frame = NULL;
		mlt_producer_seek(producer, i);
		if (mlt_service_get_frame(MLT_PRODUCER_SERVICE(producer), &frame, 0) || !frame) {
			status = 1;
			break;
		}
		mlt_image_format format = mlt_image_rgba;
		uint8_t* image = NULL;
		int w = want_w, h = want_h;
		if (mlt_frame_get_image(frame, &image, &format, &w, &h, 0) || !image || format != mlt_image_rgba ||
		    w != want_w || h != want_h) {
			fprintf(stderr, "preview_frames: frame %d has no %dx%d RGBA image\n", i, want_w, want_h);
			status = 1;
		} else if (fwrite(image, (size_t)w * (size_t)h * 4, 1, out) != 1) {
			status = 1;
		}
		mlt_frame_close(frame);
	}
	if (out && fclose(out)) status = 1;
	if (producer) mlt_producer_close(producer);
	if (profile) mlt_profile_close(profile);
	mlt_factory_close();
	return status;
}
