#version 150
// Catmull-Rom bicubic scaling: sixteen nearest-neighbour taps per pixel.
uniform sampler2D this_frame;
uniform vec2 source_size;
in vec2 tex_coord;
out vec4 frag_colour;

vec4 weights(float t)
{
    float t2 = t * t;
    float t3 = t2 * t;
    return vec4(-0.5 * t3 + t2 - 0.5 * t,
                1.5 * t3 - 2.5 * t2 + 1.0,
                -1.5 * t3 + 2.0 * t2 + 0.5 * t,
                0.5 * t3 - 0.5 * t2);
}

vec4 bicubic(sampler2D image, vec2 coord)
{
    vec2 pixel = coord * source_size - 0.5;
    vec2 base = floor(pixel);
    vec2 f = pixel - base;
    vec4 wx = weights(f.x);
    vec4 wy = weights(f.y);
    vec4 sum = vec4(0.0);
    for (int j = 0; j < 4; j++) {
        vec4 row = vec4(0.0);
        for (int i = 0; i < 4; i++) {
            vec2 at = (base + vec2(float(i - 1), float(j - 1)) + 0.5) / source_size;
            row += texture(image, at) * wx[i];
        }
        sum += row * wy[j];
    }
    return clamp(sum, 0.0, 1.0);
}

void main()
{
    frag_colour = bicubic(this_frame, tex_coord);
}
