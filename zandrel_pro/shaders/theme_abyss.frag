#version 330 core
// Abyss theme: cyan caustic light rippling through deep water, with drifting
// coral-red glints of bioluminescence.
uniform vec2 iResolution;
uniform float iTime;
out vec4 fragColor;

const vec3 DEEP = vec3(0x0a, 0x10, 0x20) / 255.0;
const vec3 WATER = vec3(0x13, 0x20, 0x3a) / 255.0;
const vec3 CYAN = vec3(0x3f, 0xd0, 0xff) / 255.0;
const vec3 CORAL = vec3(0xff, 0x7a, 0x59) / 255.0;

float hash21(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }

void main()
{
    vec2 uv = gl_FragCoord.xy / iResolution.y;
    float t = iTime * 0.6;
    vec3 col = mix(DEEP, WATER, 0.5 + 0.5 * sin(t * 0.8 + uv.y * 3.0));

    // Caustics: iterated warping gives the bright cell edges of light in water.
    vec2 p = mod(uv * 6.2832, 6.2832) - 250.0;
    vec2 q = p;
    float c = 1.0;
    for (int n = 0; n < 4; ++n) {
        float tt = t * (1.0 - 3.5 / float(n + 1));
        q = p + vec2(cos(tt - q.x) + sin(tt + q.y), sin(tt - q.y) + cos(tt + q.x));
        c += 1.0 / length(vec2(p.x / (sin(q.x + tt) / 0.005), p.y / (cos(q.y + tt) / 0.005)));
    }
    c /= 4.0;
    c = 1.17 - pow(c, 1.4);
    float light = clamp(pow(abs(c), 6.0) * 1.8, 0.0, 1.0);
    col = mix(col, CYAN, light);

    // Glints rising slowly.
    vec2 g = vec2(uv.x * 14.0, uv.y * 14.0 - iTime * 0.8);
    vec2 gi = floor(g);
    float h = hash21(gi);
    if (h > 0.9) {
        float pulse = 0.5 + 0.5 * sin(iTime * 3.0 + h * 50.0);
        float d = length(fract(g) - 0.5);
        col = mix(col, CORAL, smoothstep(0.22, 0.0, d) * pulse);
    }
    fragColor = vec4(col, 1.0);
}
